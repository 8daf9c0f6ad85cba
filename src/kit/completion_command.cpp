// retrace completion bash|zsh: the shell completion scripts, made from the
// command line's own definitions, so they offer every command and option
// there is. The build runs it to make the installed files; it is left out
// of --help.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kit/commands.h"

namespace retrace {

namespace {

// What the value of an option or an operand names.
enum class Takes {
  kNothing,       // a flag: no value
  kText,          // a number, or text that no file name completes
  kChoice,        // one of `words`
  kFile,          // a file name, of one of the extensions in `words` when there are any
  kFolder,        // a folder
  kExportOutput,  // export's output: the extension of the format chosen
};

struct Value {
  Takes takes = Takes::kText;
  std::vector<std::string> words;
};

struct Param {
  std::vector<std::string> names;  // "-o", "--output"; none for an operand
  std::string operand;             // "BLOCK"
  std::string help;
  bool repeats = false;
  std::vector<std::string> excludes;  // options it cannot go with
  Value value;
};

struct Command {
  std::string name, help;
  std::vector<Param> options, operands;
};

// Where the type does not say what a value names: by command ("" for any)
// and the operand's or the option's long name. Past these, value_of goes by
// CLI11's validators and by name (DIR, --...-dir: folders; FILE, --...-file:
// files); other operands take any file, other options' values nothing.
struct Rule {
  const char* command;
  const char* name;
  Takes takes;
  std::vector<std::string> extensions;  // or, for a choice, its words
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> kRules = {
      {"", "BLOCK", Takes::kFile, {"block", "toml"}},    // a block, or its sources
      {"", "MANIFEST", Takes::kFile, {"toml"}},          // (or their folder)
      {"build", "--output", Takes::kFile, {"block"}},    // the block
      {"unpack", "--output", Takes::kFolder, {}},        // the sources' folder
      {"export", "--output", Takes::kExportOutput, {}},  // by format
      {"release", "--output", Takes::kFile, {"zip"}},    // the release
      {"font", "--png", Takes::kFile, {"png"}},          // the glyph sheet
      // play's and export's moments by name (a retrace number is typed).
      {"", "--from", Takes::kChoice, {"opening", "wipe", "reveal", "scroller"}},
  };
  return kRules;
}

// export's output by the format flag given (a format not named here takes
// any file name).
struct Format {
  const char* flag;
  std::vector<std::string> extensions;
};

const std::vector<Format>& export_formats() {
  static const std::vector<Format> kFormats = {
      {"--web", {"html"}}, {"--dos", {"exe"}}, {"--windows", {"exe"}},
      {"--png", {"png"}},  {"--gif", {"gif"}}, {"--video", {"mp4", "mkv", "webm"}},
  };
  return kFormats;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Value value_of(const std::string& command, const CLI::Option& o, const std::string& name) {
  Value v;
  if (o.get_items_expected_max() == 0) return {Takes::kNothing, {}};
  const std::string type = o.get_type_name();
  // CLI::IsMember describes itself as {a,b,c}.
  const size_t open = type.find('{'), close = type.find('}');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    v.takes = Takes::kChoice;
    std::string word;
    for (char c : type.substr(open + 1, close - open - 1)) {
      if (c == ',') {
        v.words.push_back(word);
        word.clear();
      } else if (c != ' ') {
        word += c;
      }
    }
    v.words.push_back(word);
    return v;
  }
  for (const char* number : {"INT", "UINT", "FLOAT", "NUMBER"}) {
    if (type == number || starts_with(type, (std::string(number) + ":").c_str()))
      return {Takes::kText, {}};
  }
  for (const Rule& r : rules()) {
    if ((*r.command == 0 || command == r.command) && name == r.name) return {r.takes, r.extensions};
  }
  // CLI11's ExistingDirectory, ExistingFile and ExistingPath name
  // themselves DIR, FILE and PATH.
  if (name == "DIR" || ends_with(name, "-dir") || type.find(":DIR") != std::string::npos)
    return {Takes::kFolder, {}};
  if (name == "FILE" || ends_with(name, "-file") || type.find(":FILE") != std::string::npos ||
      type.find(":PATH") != std::string::npos)
    return {Takes::kFile, {}};
  // Any other operand is a file; any other option's text (a title, a time,
  // a size) is not.
  return {starts_with(name, "-") ? Takes::kText : Takes::kFile, {}};
}

void add_options(const std::string& command, const CLI::App& app, std::vector<Param>& out) {
  const size_t first = out.size();
  std::vector<std::string> group;
  for (const CLI::Option* o : app.get_options()) {
    if (!o->nonpositional()) continue;
    // An option group carries a help flag of its own that is never offered.
    if (app.get_name().empty() && o == app.get_help_ptr()) continue;
    Param p;
    for (const std::string& s : o->get_snames()) p.names.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) p.names.push_back("--" + l);
    p.help = o->get_description();
    const std::string& longest = p.names.back();
    p.value = value_of(command, *o, longest);
    p.repeats = p.value.takes != Takes::kNothing &&
                o->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw;
    if (p.names.size() > 1) p.excludes = p.names;
    if (o == app.get_help_ptr() || o == app.get_version_ptr()) p.excludes = {"-", "*"};
    out.push_back(p);
    group.insert(group.end(), p.names.begin(), p.names.end());
  }
  // An option group that allows one of its options: each excludes the rest.
  if (app.get_name().empty() && app.get_require_option_max() == 1) {
    for (size_t i = first; i < out.size(); ++i) out[i].excludes = group;
  }
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name().empty()) add_options(command, *sub, out);
  }
}

std::vector<Command> commands_of(const CLI::App& root) {
  std::vector<Command> commands;
  Command top;
  add_options("", root, top.options);
  commands.push_back(top);
  for (const CLI::App* sub : root.get_subcommands({})) {
    if (sub->get_name().empty() || sub->get_group().empty()) continue;  // hidden
    Command c;
    c.name = sub->get_name();
    c.help = sub->get_description();
    add_options(c.name, *sub, c.options);
    for (const CLI::Option* o : sub->get_options()) {
      if (!o->get_positional() || o->nonpositional()) continue;
      Param p;
      p.operand = o->get_name();
      p.help = o->get_description();
      p.value = value_of(c.name, *o, p.operand);
      p.repeats = o->get_expected_max() > 1;
      c.operands.push_back(p);
    }
    commands.push_back(c);
  }
  return commands;
}

std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : separator) + w;
  return s;
}

// Text inside single quotes, for either shell.
std::string single_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// ---- bash, through the bash-completion package's helpers ----

std::string bash_value(const Value& v) {
  switch (v.takes) {
    case Takes::kNothing:
    case Takes::kText:
      return "";
    case Takes::kChoice:
      return "COMPREPLY=($(compgen -W " + single_quoted(join(v.words, " ")) + " -- \"$cur\"))";
    case Takes::kFile:
      return v.words.empty() ? "_filedir"
                             : "_filedir " + single_quoted("@(" + join(v.words, "|") + ")");
    case Takes::kFolder:
      return "_filedir -d";
    case Takes::kExportOutput:
      return "__retrace_export_output";
  }
  return "";
}

// A case branch: the value's completion, then return.
std::string bash_branch(const std::string& pattern, const Value& v, const char* indent) {
  const std::string action = bash_value(v);
  return indent + pattern + ") " + (action.empty() ? "" : action + "; ") + "return ;;\n";
}

std::string bash_script(const std::vector<Command>& commands) {
  std::string s =
      "# bash completion for retrace(1)                          -*- shell-script -*-\n"
      "# Made by `retrace completion bash` from the program's own command definitions.\n"
      "\n"
      "# export's output: the extension of the format on the line.\n"
      "__retrace_export_output() {\n"
      "  local w\n"
      "  for w in \"${words[@]}\"; do\n"
      "    case $w in\n";
  for (const Format& f : export_formats()) {
    s += bash_branch(f.flag, {Takes::kFile, f.extensions}, "      ");
  }
  s += "    esac\n"
       "  done\n"
       "  _filedir\n"
       "}\n"
       "\n"
       "_retrace() {\n"
       "  local cur prev words cword split\n"
       "  _init_completion -s || return\n"
       "  # The command is the first word that is not an option.\n"
       "  local i at=0\n"
       "  for ((i = 1; i < cword; i++)); do\n"
       "    if [[ ${words[i]} != -* ]]; then at=$i; break; fi\n"
       "  done\n"
       "  local command= options takes_value operand=0\n"
       "  ((at > 0)) && command=${words[at]}\n"
       "  case $command in\n";
  for (const Command& c : commands) {
    std::vector<std::string> names, valued;
    for (const Param& o : c.options) {
      names.insert(names.end(), o.names.begin(), o.names.end());
      if (o.value.takes != Takes::kNothing)
        valued.insert(valued.end(), o.names.begin(), o.names.end());
    }
    s += "    " + (c.name.empty() ? std::string("''") : c.name) + ")\n";
    s += "      options=" + single_quoted(join(names, " ")) + "\n";
    s += "      takes_value=" + single_quoted(" " + join(valued, " ") + " ") + "\n";
    // The value of an option.
    std::string cases;
    for (const Param& o : c.options) {
      if (o.value.takes == Takes::kNothing) continue;
      cases += bash_branch(join(o.names, " | "), o.value, "        ");
    }
    if (!cases.empty()) s += "      case $prev in\n" + cases + "      esac\n";
    s += "      ;;\n";
  }
  s += "    *) return ;;\n"
       "  esac\n"
       "  [[ $split == true ]] && return\n"
       "  if [[ $cur == -* ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
       "    return\n"
       "  fi\n"
       "  if ((at == 0)); then\n"
       "    COMPREPLY=($(compgen -W " +
       single_quoted([&] {
         std::vector<std::string> names;
         for (const Command& c : commands)
           if (!c.name.empty()) names.push_back(c.name);
         return join(names, " ");
       }()) +
       " -- \"$cur\"))\n"
       "    return\n"
       "  fi\n"
       "  # Which operand this is: count the words before it that are not\n"
       "  # options or their values.\n"
       "  for ((i = at + 1; i < cword; i++)); do\n"
       "    case ${words[i]} in\n"
       "      --*=*) ;;\n"
       "      -*) [[ $takes_value == *\" ${words[i]} \"* ]] && ((i++)) ;;\n"
       "      *) ((operand++)) ;;\n"
       "    esac\n"
       "  done\n"
       "  case $command in\n";
  for (const Command& c : commands) {
    if (c.name.empty() || c.operands.empty()) continue;
    s += "    " + c.name + ")\n      case $operand in\n";
    for (size_t i = 0; i < c.operands.size(); ++i) {
      const bool last = i + 1 == c.operands.size();
      s += "        " + (last && c.operands[i].repeats ? "*" : std::to_string(i)) + ") " +
           bash_value(c.operands[i].value) + " ;;\n";
    }
    s += "      esac\n      ;;\n";
  }
  s += "  esac\n"
       "} &&\n"
       "  complete -F _retrace retrace\n";
  return s;
}

// ---- zsh, through its completion system's _arguments ----

// An explanation in _arguments' brackets.
std::string zsh_explanation(const std::string& help) {
  std::string e;
  for (char c : help) {
    if (c == '[' || c == ']' || c == '\\') e += '\\';
    e += c;
  }
  return e;
}

std::string zsh_pattern(const std::vector<std::string>& extensions) {
  return "\"*.(#i)(" + join(extensions, "|") + ")(-.)\"";
}

std::string zsh_action(const Value& v) {
  switch (v.takes) {
    case Takes::kNothing:
    case Takes::kText:
      return " ";
    case Takes::kChoice:
      return "(" + join(v.words, " ") + ")";
    case Takes::kFile:
      return v.words.empty() ? "_files" : "_files -g " + zsh_pattern(v.words);
    case Takes::kFolder:
      return "_files -/";
    case Takes::kExportOutput:
      return "_retrace_export_output";
  }
  return " ";
}

std::string zsh_arguments(const Command& c, const char* indent) {
  std::vector<std::string> entries;
  for (const Param& o : c.options) {
    const std::string excludes = o.excludes.empty() ? "" : "(" + join(o.excludes, " ") + ")";
    for (const std::string& name : o.names) {
      std::string entry = excludes + (o.repeats ? "*" : "") + name;
      if (o.value.takes != Takes::kNothing) entry += name.size() == 2 ? "+" : "=";
      entry += "[" + zsh_explanation(o.help) + "]";
      if (o.value.takes != Takes::kNothing) {
        const std::string& longest = o.names.back();
        const std::string what = starts_with(longest, "--") ? longest.substr(2) : "value";
        entry += ":" + what + ":" + zsh_action(o.value);
      }
      entries.push_back(single_quoted(entry));
    }
  }
  for (size_t i = 0; i < c.operands.size(); ++i) {
    const Param& p = c.operands[i];
    const bool last = i + 1 == c.operands.size();
    std::string what = p.operand;
    for (char& ch : what) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    entries.push_back(single_quoted((last && p.repeats ? std::string("*") : std::to_string(i + 1)) +
                                    ":" + what + ":" + zsh_action(p.value)));
  }
  return join(entries, (std::string(" \\\n") + indent).c_str());
}

std::string zsh_script(const std::vector<Command>& commands) {
  std::string s =
      "#compdef retrace\n"
      "# zsh completion for retrace(1).\n"
      "# Made by `retrace completion zsh` from the program's own command definitions.\n"
      "\n"
      "# export's output: the extension of the format on the line.\n"
      "_retrace_export_output() {\n"
      "  local w\n"
      "  for w in $words; do\n"
      "    case $w in\n";
  for (const Format& f : export_formats()) {
    s += "      (" + std::string(f.flag) + ") _files -g " + zsh_pattern(f.extensions) +
         "; return ;;\n";
  }
  s += "    esac\n"
       "  done\n"
       "  _files\n"
       "}\n"
       "\n"
       "_retrace() {\n"
       "  local curcontext=$curcontext state state_descr line ret=1\n"
       "  typeset -A opt_args\n"
       "  _arguments -C \\\n    " +
       zsh_arguments(commands.front(), "    ") +
       " \\\n"
       "    '1:command:->command' \\\n"
       "    '*::argument:->argument' && ret=0\n"
       "  case $state in\n"
       "    (command)\n"
       "      local -a commands=(\n";
  for (const Command& c : commands) {
    if (!c.name.empty()) s += "        " + single_quoted(c.name + ":" + c.help) + "\n";
  }
  s += "      )\n"
       "      _describe -t commands 'retrace command' commands && ret=0\n"
       "      ;;\n"
       "    (argument)\n"
       "      curcontext=${curcontext%:*:*}:retrace-$line[1]:\n"
       "      case $line[1] in\n";
  for (const Command& c : commands) {
    if (c.name.empty()) continue;
    s += "        (" + c.name + ")\n          _arguments -s -S \\\n            " +
         zsh_arguments(c, "            ") + " && ret=0\n          ;;\n";
  }
  s += "      esac\n"
       "      ;;\n"
       "  esac\n"
       "  return ret\n"
       "}\n"
       "\n"
       "_retrace \"$@\"\n";
  return s;
}

}  // namespace

void add_completion_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("completion", "Write the completion script for SHELL");
  cmd->group("");                // not listed in --help
  cmd->footer(kExitStatusText);  // it takes no BLOCK
  auto shell = std::make_shared<std::string>();
  cmd->add_option("SHELL", *shell, "bash or zsh")
      ->required()
      ->check(CLI::IsMember({"bash", "zsh"}));
  cmd->callback([&app, shell, &status] {
    const std::vector<Command> commands = commands_of(app);
    const std::string script = *shell == "bash" ? bash_script(commands) : zsh_script(commands);
    // A failed write to standard output is reported by main.
    std::fwrite(script.data(), 1, script.size(), stdout);
    status = kExitOk;
  });
}

}  // namespace retrace
