// SPDX-License-Identifier: MIT
// AceEnvironment: ACE::init before the first test of a binary and ACE::fini after the last.
#ifndef TAVONET_TESTS_SUPPORT_ACE_ENVIRONMENT_H
#define TAVONET_TESTS_SUPPORT_ACE_ENVIRONMENT_H

#include <gtest/gtest.h>

namespace tavonet::testing {

class AceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Registers one AceEnvironment with GoogleTest (later calls do nothing); call before
// RUN_ALL_TESTS, e.g. from a test binary's main or a static initialiser.
void InstallAceEnvironment();

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_ACE_ENVIRONMENT_H
