/*
 * Checks that the registry keeps one shared object per type: a second registration is refused and
 * the first object stays. A missing type gives null from try_get but ends the program in get.
 */
#include "app_state/state_registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavik::app {
namespace {

struct Settings {
  int theme = 0;
};
struct NeverRegistered {};

TEST(StateRegistry, AnEntryIsFoundByItsTypeAndTheFirstRegistrationStays) {
  StateRegistry state;
  auto first = std::make_shared<Settings>(Settings{1});
  EXPECT_TRUE(state.manage(first));
  EXPECT_FALSE(state.manage(std::make_shared<Settings>(Settings{2})));
  EXPECT_EQ(state.get<Settings>(), first);
  EXPECT_EQ(state.try_get<Settings>(), first);
  EXPECT_EQ(state.try_get<NeverRegistered>(), nullptr);
}

TEST(StateRegistryDeathTest, AMissingEntryEndsTheProgramWithItsName) {
  StateRegistry state;
  state.manage(std::make_shared<Settings>());
  // The pattern is a regular expression, hence the escaped parentheses around "anonymous
  // namespace".
  EXPECT_DEATH((void)state.get<NeverRegistered>(),
               "the shared state has no entry of type tavik::app::\\(anonymous "
               "namespace\\)::NeverRegistered");
}

}  // namespace
}  // namespace tavik::app
