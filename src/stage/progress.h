// Progress and cancellation of a stage, in the manner of libimagequant's
// progress callback: a stage asks at every tenth line, column or pass
// whether to go on, and stops with a failure when the answer is no. The
// driver answers from the keyboard (ESC, BACKSPACE) and the signals.
#pragma once

struct Progress {
  int (*go_on)(void* context) = nullptr;   // 1: go on, 0: stop; null never stops
  void* context = nullptr;

  // True when the stage must stop now.
  bool stopped() const { return go_on != nullptr && go_on(context) == 0; }
};
