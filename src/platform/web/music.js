// The music of the page with music. Browsers let a page make sound only
// after a gesture, so the page first shows a still start screen; the
// gesture starts the intro and its music together and is none of the
// intro's keystrokes. The player's wasm renders the module (web_music.cpp)
// ahead of the retrace being shown; an AudioWorklet (a ScriptProcessorNode
// where there is none) plays each sample at its moment of the retrace
// schedule: sample n of the music at n / 48000 s after the retrace it
// starts at, retrace k at the schedule's deadline for it
// (web_platform.cpp).
var retrace_music = (function () {
  'use strict';

  const kRate = 48000;  // the music's samples a second (music.h)
  const kAhead = 9600;  // samples rendered ahead of the retrace shown: 200 ms

  // The player of the rendered stream: sample `anchor.sample` of the music
  // plays at output frame `anchor.frame`, and so on at 48,000 a second of
  // the retrace clock. Each block of output frames starts where the last
  // one ended; where that is more than half a millisecond off what the
  // anchor says (the sound device's clock drifts from the page's), one
  // sample of the block is dropped or doubled, and beyond 20 ms (a tab
  // shown again, a stalled page) the stream jumps. Samples before the
  // start and after the end are silence, as are any not rendered yet; the
  // end fades over the 240 samples before it, as src/music's does (the end
  // is known only when the intro ends, so it comes as soon as the device's
  // own latency lets it). The same code runs in the worklet, from its text,
  // and in the fallback.
  class RetraceMixer {
    constructor(rate) {
      this.step = 48000 / rate;  // samples of the music per output frame
      this.chunks = [];          // {at, left, right}, in order, each following the last
      this.anchor = null;
      this.next = null;          // the sample of the next output frame
      this.paused = false;
      this.end = Infinity;
      this.slips = 0;            // samples dropped or doubled, for the curious
    }

    message(m) {
      if (m.chunk) this.chunks.push(m.chunk);
      if (m.anchor) {
        this.anchor = m.anchor;
        this.paused = false;
      }
      if (m.pause) this.paused = true;
      // An end the output has passed already fades from where it is.
      if (m.end !== undefined) this.end = this.next === null ? m.end : Math.max(m.end, this.next + 240);
    }

    sample(s, out) {
      out[0] = 0;
      out[1] = 0;
      if (s < 0 || s >= this.end) return;
      const i = Math.floor(s), f = s - i;
      for (const c of this.chunks) {
        if (i < c.at || i >= c.at + c.left.length) continue;
        const j = i - c.at;
        const k = j + 1 < c.left.length ? j + 1 : j;  // interpolated only off 48 kHz
        const gain = Math.min(1, (this.end - s) / 240);
        out[0] = (c.left[j] + (c.left[k] - c.left[j]) * f) * gain;
        out[1] = (c.right[j] + (c.right[k] - c.right[j]) * f) * gain;
        return;
      }
    }

    mix(frame, left, right) {
      const n = left.length;
      if (this.anchor === null || this.paused) {
        left.fill(0);
        right.fill(0);
        return;
      }
      const due = this.anchor.sample + (frame - this.anchor.frame) * this.step;
      if (this.next === null || Math.abs(this.next - due) > 960) this.next = due;
      const off = this.next - due;
      const slip = off > 24 ? -this.step : off < -24 ? this.step : 0;
      const out = [0, 0];
      for (let i = 0; i < n; ++i) {
        if (i === n >> 1 && slip !== 0) {
          this.next += slip;
          ++this.slips;
        }
        this.sample(this.next, out);
        left[i] = out[0];
        right[i] = out[1];
        this.next += this.step;
      }
      // A second of what was played stays, for a tab shown again.
      while (this.chunks.length > 0 &&
             this.chunks[0].at + this.chunks[0].left.length < this.next - 48000) {
        this.chunks.shift();
      }
    }
  }

  // The page carries its WebAssembly gzipped (pack_wasm.mjs).
  Module['instantiateWasm'] = function (imports, done) {
    const packed = atob(wasmBinaryFile.slice(wasmBinaryFile.indexOf(',') + 1));
    const bytes = Uint8Array.from(packed, function (ch) { return ch.charCodeAt(0); });
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    new Response(stream).arrayBuffer()
      .then(function (wasm) { return WebAssembly.instantiate(wasm, imports); })
      .then(function (result) { done(result.instance, result.module); });
    return {};
  };

  const kWorklet = RetraceMixer.toString() + `
class RetraceMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.mixer = new RetraceMixer(sampleRate);
    this.port.onmessage = (e) => this.mixer.message(e.data);
  }
  process(inputs, outputs) {
    const out = outputs[0];
    this.mixer.mix(currentFrame, out[0], out[1] || out[0]);
    return true;
  }
}
registerProcessor('retrace-music', RetraceMusic);
`;

  const byId = (id) => document.getElementById(id);
  let context = null;
  let send = null;       // hands the mixer a message
  let first = 1;         // the retrace the music starts at (trace's count)
  let count = 0;         // retraces so far
  let rendered = 0;      // samples rendered so far
  let offset = null;     // the output's context time minus the page's, in ms
  let playing = false;
  let startedAt = null;  // the page's time of the music's first sample (ms)
  let lastAt = null;     // and of the last retrace so far

  const firstSample = (k) => _retrace_music_first_sample(k);

  // Until the intro starts, every key and tap belongs to the start screen;
  // after it, the key that started it repeats for the start screen too.
  let state = 'loading';  // 'waiting' (the start screen), 'started'
  let gesture = null;     // resolves the start screen's wait
  let startKey = null;
  const kNoGesture = /^(Shift|Control|Alt|AltGraph|Meta|OS|Super|Hyper|Fn|FnLock|CapsLock|NumLock|ScrollLock|Symbol|SymbolLock|ContextMenu|Pause|PrintScreen|Escape|F\d+)$/;
  function began() {
    if (state === 'started') return;
    state = 'started';
    openAudio();
    if (gesture) gesture();
  }
  window.addEventListener('keydown', function (event) {
    if (state === 'started') {
      if (event.code === startKey && event.repeat) event.stopImmediatePropagation();
      return;
    }
    // Nothing reaches the intro before it starts: a key now would be
    // waiting in its buffer when it does.
    event.stopImmediatePropagation();
    if (event.ctrlKey || event.altKey || event.metaKey || kNoGesture.test(event.key)) return;
    event.preventDefault();
    startKey = event.code;
    began();
  }, true);
  window.addEventListener('keyup', function (event) {
    if (event.code === startKey) startKey = null;
  }, true);
  window.addEventListener('pointerdown', function (event) {
    if (state !== 'started') event.stopImmediatePropagation();
  }, true);
  window.addEventListener('click', function (event) {
    if (state === 'started') return;
    event.stopImmediatePropagation();
    began();
  }, true);

  // In the gesture: browsers let the context run only from one.
  function openAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || context) return;
    try {
      context = new Context({ sampleRate: kRate, latencyHint: 'interactive' });
    } catch (e) {
      try { context = new Context(); } catch (e2) { context = null; return; }
    }
    const resumed = context.resume();
    if (resumed) resumed.catch(function () {});
  }

  async function connect() {
    if (context.audioWorklet && window.AudioWorkletNode) {
      try {
        // As data, which a page opened from a file may load (a blob it may not).
        await context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(kWorklet));
        const node = new AudioWorkletNode(context, 'retrace-music',
                                          { numberOfInputs: 0, outputChannelCount: [2] });
        node.connect(context.destination);
        send = function (m, transfer) { node.port.postMessage(m, transfer || []); };
        return;
      } catch (e) { /* no worklet here: the fallback */ }
    }
    const mixer = new RetraceMixer(context.sampleRate);
    const node = context.createScriptProcessor(1024, 1, 2);
    node.onaudioprocess = function (event) {
      const out = event.outputBuffer;
      mixer.mix(Math.round(event.playbackTime * context.sampleRate),
                out.getChannelData(0), out.getChannelData(1));
    };
    node.connect(context.destination);
    send = function (m) { mixer.message(m); };
  }

  // The output frame that is heard at the page's time `ms`: the context's
  // clock against the page's, followed slowly (the reading jitters).
  function frameAt(ms) {
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    let now;
    if (stamp && stamp.performanceTime > 0) {
      now = stamp.contextTime * 1000 - stamp.performanceTime;
    } else {
      now = context.currentTime * 1000 - performance.now() -
            ((context.outputLatency || 0) + (context.baseLatency || 0)) * 1000;
    }
    offset = offset === null ? now : offset + (now - offset) * 0.05;
    return Math.round((ms + offset) / 1000 * context.sampleRate);
  }

  const running = () => new Promise(function (resolve) {
    const until = performance.now() + 500;
    (function wait() {
      const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
      if ((stamp && stamp.performanceTime > 0) || performance.now() > until) resolve();
      else setTimeout(wait, 5);
    })();
  });

  document.addEventListener('visibilitychange', function () {
    if (send && document.visibilityState === 'hidden') send({ pause: true });
  });

  // For tests and the curious: the music's state, read-only.
  Object.defineProperty(window, 'retraceMusic', {
    get: function () {
      return { start: first, playing: playing, rendered: rendered, count: count,
               startedAt: startedAt, lastAt: lastAt };
    },
  });

  return {
    // The room holds the start retrace, a space and the module in base64.
    // A page whose room was emptied or broken plays silently, at once.
    start: async function () {
      const room = byId('retrace-music');
      const text = room ? room.textContent : '';
      const space = text.indexOf(' ');
      let bytes = null;
      try {
        first = Number(text.slice(0, space));
        bytes = Uint8Array.from(atob(text.slice(space + 1)), function (ch) { return ch.charCodeAt(0); });
      } catch (e) {
        bytes = null;
      }
      if (space < 1 || !(first >= 1) || bytes === null || bytes.length === 0) {
        state = 'started';
        return;
      }
      HEAPU8.set(bytes, _retrace_music_room(bytes.length));
      if (!_retrace_music_open()) {
        state = 'started';
        return;
      }
      if (state !== 'started') {
        const screen = byId('retrace-start');
        byId('retrace-start-name').textContent = document.title;
        screen.hidden = false;
        state = 'waiting';
        await new Promise(function (resolve) { gesture = resolve; });
        screen.hidden = true;
      }
      if (!context) return;
      await connect();
      await running();
      playing = true;
    },

    // Retrace `count` is due at the page's time `deadline` (ms): where the
    // music is then, and the samples ahead of it.
    retrace: function (deadline) {
      ++count;
      if (!playing) return;
      lastAt = deadline;
      if (count === first) startedAt = deadline;
      const at = count >= first ? firstSample(count - first) : -firstSample(first - count);
      send({ anchor: { sample: at, frame: frameAt(deadline) } });
      const chunk = _retrace_music_chunk_frames();
      while (rendered < at + kAhead) {
        const n = Math.min(chunk, at + kAhead - rendered);
        const from = _retrace_music_render(n) >> 1;
        const left = new Float32Array(n), right = new Float32Array(n);
        for (let i = 0; i < n; ++i) {
          left[i] = HEAP16[from + 2 * i] / 32768;
          right[i] = HEAP16[from + 2 * i + 1] / 32768;
        }
        send({ chunk: { at: rendered, left: left, right: right } }, [left.buffer, right.buffer]);
        rendered += n;
      }
    },

    // The intro ended after the last retrace: the music ends with it.
    end: function () {
      if (!playing) return;
      send({ end: count + 1 > first ? firstSample(count + 1 - first) : 0 });
      playing = false;
      setTimeout(function () { context.suspend(); }, 1000);
    },
  };
})();
