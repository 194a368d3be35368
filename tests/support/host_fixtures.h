// A fixture shared by the host's tests in several files: the frame log's, the trace's and the
// interrupt's tests run on a fresh PC as one suite.
#pragma once

#include "support/show_fixture.h"

namespace bmtest {

class FrameLogTest : public ShowTest {};

}  // namespace bmtest
