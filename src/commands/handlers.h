#pragma once

// The handlers of the command table, grouped by the files that hold them.

#include "commands/dispatcher.h"
// Handlers read each input with TAVIK_TRY: the first input that fails is
// answered and nothing further is read.
#include "common/try.h"

namespace tavik::commands::handlers {

// Answers that a command exists but its operation is not part of this build.
Reply not_available(Call& call);

// General commands.
Reply ping(Call& call);
Reply get_recovery_notice(Call& call);
Reply paste_permission_needed(Call& call);
Reply open_accessibility_settings(Call& call);
Reply get_system_locale(Call& call);
Reply get_autostart_status(Call& call);
Reply run_msix_runtime_probe(Call& call);

// History and snippet commands.
Reply search_items(Call& call);
Reply create_snippet(Call& call);
Reply update_snippet(Call& call);
Reply delete_snippet(Call& call);
Reply set_item_pinned(Call& call);
Reply delete_item(Call& call);
Reply clear_items(Call& call);
Reply count_items(Call& call);
Reply get_snippet(Call& call);

// Window commands and pinning.
Reply hide_launcher(Call& call);
Reply begin_launcher_shelf_drag(Call& call);
Reply begin_settings_window_drag(Call& call);
Reply begin_annotate_window_drag(Call& call);
Reply set_launcher_pinned(Call& call);
Reply activate_pinned_launcher(Call& call);
Reply release_pinned_launcher(Call& call);
Reply open_settings_window(Call& call);
Reply hide_settings_window(Call& call);

// Annotate commands.
Reply open_annotate_window(Call& call);
Reply hide_annotate_window(Call& call);
Reply get_annotate_source(Call& call);
Reply commit_annotated_image(Call& call);
Reply copy_paste_annotated_image(Call& call);
Reply save_annotated_png(Call& call);

// Paste commands.
Reply paste_item(Call& call);
Reply paste_pinned_item(Call& call);
Reply run_paste_spike(Call& call);

}  // namespace tavik::commands::handlers
