#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/TestCertificates.h"

namespace corvane::internet::test {

// A suite whose sessions meet hosts that show the throw-away certificates:
// made once for the suite, their authority trusted by this process.
class CertificateTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareSessionTest();
    certificates_ = std::make_unique<corvane::test::TestCertificates>();
    ASSERT_TRUE(certificates_->Make()) << certificates_->Error().toStdString();
    certificates_->TrustAuthority();
  }
  static void TearDownTestSuite() { certificates_.reset(); }

  void SetUp() override { PrepareSessionTest(); }

  static inline std::unique_ptr<corvane::test::TestCertificates> certificates_;
};

}  // namespace corvane::internet::test
