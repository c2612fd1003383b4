#pragma once

#include "ServiceProcess.h"

#include <gtest/gtest.h>

namespace parlo {

// A test suite that shares one reference service, started on a free port before the first
// test and stopped after the last; every test starts from the service's initial state.
class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = new ServiceProcess(); }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_service->isRunning()) << s_service->errorString().toStdString();
        ASSERT_TRUE(s_service->reset());
    }

    static inline ServiceProcess *s_service = nullptr;
};

} // namespace parlo
