#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"
#include "tests/common/TempFolder.h"

namespace ostrel {
namespace {

TEST(NamedObjects, MutexCanBeOpenedExactlyWhileAHandleIsHeld) {
  platform::NamedObjects& objects = platform::Native().objects;
  const std::string name = "MUTEX:Ostrel test " + std::to_string(test::ProcessNumber());
  const auto open = [&] { return objects.OpenMutexObject(name, platform::kMutexAllAccess, true); };

  EXPECT_EQ(open(), nullptr);
  auto first = objects.CreateMutexObject(name, true);
  ASSERT_NE(first, nullptr);
  // Repeated opens keep working: they leave nothing behind that blocks the next.
  for (int i = 0; i < 5; ++i) EXPECT_NE(open(), nullptr) << "open " << i;
  // A second create of a held name still gives a handle.
  auto second = objects.CreateMutexObject(name, true);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(objects.OpenMutexObject(name + "x", platform::kMutexAllAccess, true), nullptr);

  second.reset();
  first.reset();
  EXPECT_EQ(open(), nullptr);
  // The name is free again.
  EXPECT_NE(objects.CreateMutexObject(name, false), nullptr);
}

}  // namespace
}  // namespace ostrel
