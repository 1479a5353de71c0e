// A fixture for tests of the store's requests: a stand-in with the store's default
// answers as the service, and a user tree that is emptied after each test.
#pragma once

#include "plugin/Globals.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

#pragma GCC visibility push(hidden)

namespace testing_support
{
template <typename Base = ::testing::Test>
class StoreClientTest  : public Base
{
protected:
    void SetUp() override { storeReplies::installDefaults (server); }

    void TearDown() override
    {
        apiUserData.removeAllProperties (nullptr);
        apiUserData.removeAllChildren (nullptr);
    }

    static void logIn()
    {
        apiUserData.setProperty ("email", "a@example.invalid", nullptr);
        apiUserData.setProperty ("id", 42, nullptr);
    }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace testing_support

#pragma GCC visibility pop
