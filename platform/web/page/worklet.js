// The page's sound output: an AudioWorkletProcessor that plays the periods
// the page renders from the game's mixer and sends it (page.js), and says
// after every few render quanta how many frames it has taken, which is what
// makes the page render the next ones, and how close its queue came to
// running dry meanwhile, which is how the page learns how late its main
// thread is. Periods arrive as interleaved stereo Float32Arrays; an empty
// queue plays silence and is counted.
class BrimbleOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.current = null;
    this.at = 0;
    this.taken = 0;
    this.underruns = 0;
    this.silentFrames = 0;
    this.queuedFrames = 0;
    this.low = Infinity;
    this.quanta = 0;
    this.port.onmessage = (e) => {
      this.queue.push(e.data);
      this.queuedFrames += e.data.length / 2;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    let missing = 0;
    for (let i = 0; i < left.length; i++) {
      if (!this.current || this.at >= this.current.length) {
        this.current = this.queue.shift() || null;
        this.at = 0;
      }
      if (!this.current) {
        left[i] = right[i] = 0;
        missing++;
        continue;
      }
      left[i] = this.current[this.at];
      right[i] = this.current[this.at + 1];
      this.at += 2;
      this.taken++;
      this.queuedFrames--;
    }
    if (missing && this.taken > 0) {
      this.underruns++;
      this.silentFrames += missing;
    }
    // The fewest frames left queued after a quantum since the last message
    // (negative: frames of silence played for want of them).
    this.low = Math.min(this.low, missing && this.taken > 0 ? -missing : this.queuedFrames);
    // Two quanta (256 frames, 5.3 ms at 48 kHz): about one of the game's periods.
    if (++this.quanta % 2 == 0) {
      this.port.postMessage({taken: this.taken, underruns: this.underruns, silentFrames: this.silentFrames,
                             low: this.low, time: currentTime});
      this.low = Infinity;
    }
    return true;
  }
}

registerProcessor('brimble-output', BrimbleOutput);
