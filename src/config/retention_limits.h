// The retention limits that the settings give.
#pragma once

#include "config/app_config.h"
#include "retention/retention.h"

namespace tavik::config {

inline retention::RetentionLimits retention_limits(const AppConfig& config) {
  return retention::RetentionLimits{config.max_text_items, config.max_image_items,
                                    config.max_image_total_bytes, config.auto_delete_days};
}

}  // namespace tavik::config
