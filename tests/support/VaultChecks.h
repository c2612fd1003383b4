#pragma once

#include "TokenVault.h"

#include <gtest/gtest.h>

namespace parlo {

// Two vaults on one store must keep their tokens apart, also through a removal.
inline void expectVaultsIsolated(const TokenVault &first, const TokenVault &second)
{
    using namespace Qt::StringLiterals;
    ASSERT_EQ(first.save(u"first token"_s), std::nullopt);
    EXPECT_EQ(second.read(), std::nullopt);
    ASSERT_EQ(second.save(u"second token"_s), std::nullopt);
    EXPECT_EQ(first.read(), u"first token"_s);

    second.remove();
    EXPECT_EQ(first.read(), u"first token"_s);
    EXPECT_EQ(second.read(), std::nullopt);
}

} // namespace parlo
