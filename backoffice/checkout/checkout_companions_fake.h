// The scripted companions of the checkout form's tests
// (backoffice/common/host/companions_fake.h). Tests only.
#pragma once

#include "backoffice/common/host/companions_fake.h"

namespace backoffice::checkout::testing {

using common::testing::ScriptedCompanions;

}  // namespace backoffice::checkout::testing
