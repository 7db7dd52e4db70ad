// The page's sound: 16-bit stereo frames arrive as messages and are played in order; the
// count of pairs played goes back now and then, which paces the emulation. When nothing is
// queued the output is silent.
class TriemuSink extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;  // pairs of queue[0] already played
    this.played = 0;
    this.quanta = 0;
    this.port.onmessage = e => this.queue.push(e.data);
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    for (let i = 0; i < left.length; i++) {
      const q = this.queue[0];
      if (!q) { left[i] = right[i] = 0; continue; }
      left[i] = q[this.offset * 2] / 32768;
      right[i] = q[this.offset * 2 + 1] / 32768;
      this.played++;
      if (++this.offset * 2 >= q.length) { this.queue.shift(); this.offset = 0; }
    }
    if (++this.quanta % 4 === 0 || this.queue.length === 0) this.port.postMessage(this.played);
    return true;
  }
}
registerProcessor('triemu-sink', TriemuSink);
