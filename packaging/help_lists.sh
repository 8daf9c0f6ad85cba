# Sourced by what reads the kit's --help (the manual page's feed, and the
# tests that hold the manual page and the completion to it): the one place
# that knows how CLI11 lays the help out. Both read a --help text on stdin.
# The commands the global help lists under "Subcommands:", one a line.
help_commands() { awk '/^Subcommands:$/ {s = 1; next} s && /^$/ {exit} s {print $1}'; }
# The options a help lists, each of its names ("-o --output") as a word.
help_options() { awk '/^ +-/ {gsub(/,/, " ", $1); print $1}'; }
