// SPDX-License-Identifier: MIT
// ACE start-up and shut-down around a test binary.
#include "ace_environment.h"

#include <ace/Init_ACE.h>

namespace tavonet::testing {

void AceEnvironment::SetUp() { ACE::init(); }

void AceEnvironment::TearDown() { ACE::fini(); }

void InstallAceEnvironment() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::testing::AddGlobalTestEnvironment(new AceEnvironment);  // GoogleTest owns it
}

}  // namespace tavonet::testing
