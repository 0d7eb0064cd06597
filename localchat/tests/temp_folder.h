// Local chat tests use the shared temporary folder of the core's tests.
#pragma once

#include "core/tests/support/temp_folder.h"

namespace tallowin::localchat::testing {

using tallowin::testing::TempFolder;

}  // namespace tallowin::localchat::testing
