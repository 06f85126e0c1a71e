// Commands whose whole behaviour lives in the command layer.

#include "commands/handlers.h"

namespace tavik::commands::handlers {

Reply ping(Call&) { return Json("pong"); }

Reply run_msix_runtime_probe(Call&) {
  return std::unexpected(message_error("MSIX is not available on this OS"));
}

Reply run_paste_spike(Call& call) {
  TAVIK_TRY(auto text, call.args.text("text"));
  TAVIK_TRY(auto delay, call.args.optional_count("delayMs"));
  (void)text;
  (void)delay;
  return std::unexpected(message_error("automatic paste is not yet available on this OS"));
}

}  // namespace tavik::commands::handlers
