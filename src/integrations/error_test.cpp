#include "integrations/error.h"

#include <gtest/gtest.h>

#include "master_key/master_key.h"

namespace korvanta::integrations {
namespace {

TEST(IntegrationErrorTest, TextsAndDebugForm) {
  EXPECT_EQ(IntegrationError::not_found("abc").text(), "integration not found: abc");
  EXPECT_EQ(IntegrationError::crypto("say \"hi\"").debug(), "Crypto(\"say \\\"hi\\\"\")");
  EXPECT_EQ(IntegrationError::storage("x").i18n_key(), "error.integrations.storage");
  // A master-key failure keeps its kind and text.
  EXPECT_EQ(IntegrationError::of(master_key::Error::crypto("ciphertext too short")),
            IntegrationError::crypto("ciphertext too short"));
  EXPECT_EQ(IntegrationError::of(master_key::Error::storage("disk is full")).text(),
            "storage error: disk is full");
}

}  // namespace
}  // namespace korvanta::integrations
