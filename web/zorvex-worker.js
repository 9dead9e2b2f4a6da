// The worker a run happens in, one for each run: the page stays responsive
// while the program works, and Stop ends the worker. The page builds it
// from zorvex.js, zorvex-run.js and this file, fetched once, so that a run
// needs nothing from the server after the page has loaded.
"use strict";

self.onmessage = async (event) => {
  const { files, args, wasmModule } = event.data;
  try {
    const result = await runZorvex(createZorvex, files, args, {
      wasmModule,
      onText: (chunk) => self.postMessage({ type: "text", chunk }),
    });
    const animation = animationOf(result);
    const bytes = animation ? animation.bytes : new Uint8Array(0);
    self.postMessage(
      { type: "done", status: result.status, text: result.text, name: animation ? animation.name : "", bytes,
        memory: result.memory },
      [bytes.buffer]
    );
  } catch (error) {
    self.postMessage({ type: "failed", message: String((error && error.message) || error) });
  }
};
