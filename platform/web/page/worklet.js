// The page's sound output: an AudioWorkletProcessor that plays the periods
// the page renders from the game's mixer and sends it (page.js), and says
// after every few render quanta how many frames it has taken, which is what
// makes the page render the next ones. Periods arrive as interleaved stereo
// Float32Arrays; an empty queue plays silence and is counted.
class BrimbleOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.current = null;
    this.at = 0;
    this.taken = 0;
    this.underruns = 0;
    this.quanta = 0;
    this.port.onmessage = (e) => this.queue.push(e.data);
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    let missing = false;
    for (let i = 0; i < left.length; i++) {
      if (!this.current || this.at >= this.current.length) {
        this.current = this.queue.shift() || null;
        this.at = 0;
      }
      if (!this.current) {
        left[i] = right[i] = 0;
        missing = true;
        continue;
      }
      left[i] = this.current[this.at];
      right[i] = this.current[this.at + 1];
      this.at += 2;
      this.taken++;
    }
    if (missing && this.taken > 0)
      this.underruns++;
    // Two quanta (256 frames, 5.3 ms at 48 kHz): about one of the game's periods.
    if (++this.quanta % 2 == 0)
      this.port.postMessage({taken: this.taken, underruns: this.underruns, time: currentTime});
    return true;
  }
}

registerProcessor('brimble-output', BrimbleOutput);
