/*
 * Checks that bookIdentifier gives a urn:uuid name-based UUID of the book's address: fixed values
 * for known addresses, equal for equal addresses, different for different ones.
 */
#include "workflow/epub/book_identifier.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

TEST(BookIdentifierTest, IsTheNameBasedUuidOfTheAddress) {
    // As Python's uuid.uuid5(uuid.NAMESPACE_URL, address) gives them.
    EXPECT_EQ(bookIdentifier("http://www.example.com/book/2/2593/"),
              "urn:uuid:b65f7afa-ad2f-5180-b201-b97347f29136");
    // An empty address still yields an identifier.
    EXPECT_EQ(bookIdentifier(""), "urn:uuid:1b4db7eb-4057-5ddf-91e0-36dec72071f5");
}

TEST(BookIdentifierTest, SameAddressSameIdentifierOtherAddressAnother) {
    EXPECT_EQ(bookIdentifier("http://127.0.0.1/a/"), bookIdentifier("http://127.0.0.1/a/"));
    EXPECT_NE(bookIdentifier("http://127.0.0.1/a/"), bookIdentifier("http://127.0.0.1/b/"));
}

}  // namespace
}  // namespace zanbo
