// The system's words for a failure: a Win32 error, bare or wrapped in an HRESULT, reads by its own
// number; any other HRESULT by itself.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/os.h"
#include "platform/windows_text.h"

namespace quellmar {
namespace {

TEST(SystemText, AWin32ErrorReadsByItsOwnNumberWrappedOrNot) {
  const std::string denied = system_text(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(denied, os::error_text(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(denied.ends_with(" (os error 5)")) << denied;
  EXPECT_EQ(system_text(ERROR_ACCESS_DENIED), denied);
  EXPECT_EQ(system_text(E_NOINTERFACE), os::error_text(static_cast<int>(E_NOINTERFACE)));
}

}  // namespace
}  // namespace quellmar
