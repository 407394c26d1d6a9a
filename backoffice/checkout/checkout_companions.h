// The companions of the checkout form: the shared back-office companions
// (backoffice/common/host/companions.h) under the names the checkout uses.
#pragma once

#include "backoffice/common/host/companions.h"

namespace backoffice::checkout {

using CheckoutCompanions = common::Companions;
using common::SiblingCompanions;

}  // namespace backoffice::checkout
