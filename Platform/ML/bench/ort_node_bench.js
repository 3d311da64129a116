// The Node side of the model layer's benchmark: onnxruntime-node running the same models on
// the same input as the C++ side, with the same session settings (one thread, sequential).
//   node ort_node_bench.js <tiny.onnx> <tiny runs> <silero.onnx> <audio.f32> <silero passes> [result.json]
// Writes one JSON line to result.json (or prints it): microseconds per tiny
// prediction, milliseconds per pass over the audio, and the sum of the speech probabilities of
// one pass (to compare results).
'use strict';
const fs = require('fs');
const ort = require('onnxruntime-node');

const options = {
  intraOpNumThreads: 1,
  interOpNumThreads: 1,
  executionMode: 'sequential',
  graphOptimizationLevel: 'all',
};

async function timeTiny(path, runs) {
  const session = await ort.InferenceSession.create(path, options);
  const x = new ort.Tensor('float32', Float32Array.from([1, 2, 3]), [1, 3]);
  for (let i = 0; i < Math.min(runs, 1000); i++) await session.run({ x });
  const start = process.hrtime.bigint();
  for (let i = 0; i < runs; i++) await session.run({ x });
  return Number(process.hrtime.bigint() - start) / 1e3 / runs;
}

async function sileroPass(session, samples) {
  const window = 512;
  const context = 64;
  const input = new Float32Array(context + window);
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  let state = new ort.Tensor('float32', new Float32Array(2 * 128), [2, 1, 128]);
  let sum = 0;
  for (let start = 0; start + window <= samples.length; start += window) {
    input.copyWithin(0, window, window + context);
    input.set(samples.subarray(start, start + window), context);
    const out = await session.run({ input: new ort.Tensor('float32', input, [1, context + window]), state, sr });
    sum += out.output.data[0];
    state = out.stateN;
  }
  return sum;
}

async function timeSilero(path, audioPath, passes) {
  const bytes = fs.readFileSync(audioPath);
  const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  const session = await ort.InferenceSession.create(path, options);
  const sum = await sileroPass(session, samples); // warm-up
  const start = process.hrtime.bigint();
  for (let i = 0; i < passes; i++) await sileroPass(session, samples);
  return { milliseconds: Number(process.hrtime.bigint() - start) / 1e6 / passes, sum };
}

async function main() {
  const [tinyPath, tinyRuns, sileroPath, audioPath, sileroPasses, resultPath] = process.argv.slice(2);
  const tinyMicroseconds = await timeTiny(tinyPath, Number(tinyRuns));
  const silero = await timeSilero(sileroPath, audioPath, Number(sileroPasses));
  const result = JSON.stringify({
    tinyMicroseconds,
    sileroMilliseconds: silero.milliseconds,
    sileroProbabilitySum: silero.sum,
    version: ort.env.versions.node,
  });
  if (resultPath) fs.writeFileSync(resultPath, result);
  else console.log(result);
}

main().catch((error) => {
  console.error(error && error.message ? error.message : String(error));
  process.exit(1);
});
