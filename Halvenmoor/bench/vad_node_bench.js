// The Node side of the voice activity benchmark: onnxruntime-node running Silero v5 over the
// same audio and windows as VadManager (4096-sample chunks, each eight 512-sample windows with
// 64 context samples carried from window to window, the chunk's probability the largest of its
// eight, a short last chunk extended with its last sample), with the same session settings.
//   node vad_node_bench.js <silero.onnx> <audio.f32> [result.json]
// Writes one line: the milliseconds of the pass, the sum of the chunk probabilities and the
// onnxruntime-node version, separated by spaces.
'use strict';
const fs = require('fs');
const ort = require('onnxruntime-node');

async function main() {
  const [modelPath, audioPath, resultPath] = process.argv.slice(2);
  const bytes = fs.readFileSync(audioPath);
  const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  const session = await ort.InferenceSession.create(modelPath, {
    intraOpNumThreads: 1,
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
  });
  const chunkSize = 4096;
  const window = 512;
  const context = 64;
  const input = new Float32Array(context + window);
  const chunk = new Float32Array(chunkSize);
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  let state = new ort.Tensor('float32', new Float32Array(2 * 128), [2, 1, 128]);
  let sum = 0;
  const start = process.hrtime.bigint();
  for (let at = 0; at < samples.length; at += chunkSize) {
    const piece = samples.subarray(at, Math.min(at + chunkSize, samples.length));
    chunk.set(piece);
    chunk.fill(piece[piece.length - 1], piece.length);
    let best = 0;
    for (let w = 0; w < chunkSize / window; w++) {
      // The previous window's last samples (zeros at the very start) are this one's context.
      input.copyWithin(0, window, window + context);
      input.set(chunk.subarray(w * window, (w + 1) * window), context);
      const out = await session.run({ input: new ort.Tensor('float32', input, [1, context + window]), state, sr });
      const p = out.output.data[0];
      best = w === 0 ? p : Math.max(best, p);
      state = out.stateN;
    }
    sum += best;
  }
  const milliseconds = Number(process.hrtime.bigint() - start) / 1e6;
  const result = `${milliseconds} ${sum} ${ort.env.versions.node}\n`;
  if (resultPath) fs.writeFileSync(resultPath, result);
  else process.stdout.write(result);
}

main().catch((error) => {
  console.error(error && error.message ? error.message : String(error));
  process.exit(1);
});
