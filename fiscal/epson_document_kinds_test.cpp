/*
 * Checks the DNFH rule on its five types and on near misses such as 900, 904, 9010 and -901.
 */
#include "fiscal/epson_document_kinds.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(EpsonDocumentKinds, DnfhRuleHoldsForFiveTypesOnly) {
  for (long type : {91L, 901L, 902L, 903L, 907L}) EXPECT_TRUE(IsDnfhDocumentType(type)) << type;
  for (long type : {0L, 9L, 83L, 900L, 904L, 9010L, -901L}) {
    EXPECT_FALSE(IsDnfhDocumentType(type)) << type;
  }
}

}  // namespace
}  // namespace kvr
