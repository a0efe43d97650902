/*
 * Two guards on the same directory compete for one lock file with a fixed name; the second
 * acquires it only after the first is destroyed.
 */
#include "shell/SingleInstance.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using qor::TSingleInstance;

TEST(SingleInstance, SecondCopyIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    auto first = std::make_unique<TSingleInstance>(dir.path());
    ASSERT_TRUE(first->TryAcquire());
    EXPECT_TRUE(first->LockPath().endsWith("QOR_32cdd4ad743ec98cd6900eaf677a58.lock"));
    TSingleInstance second(dir.path());
    EXPECT_FALSE(second.TryAcquire());
    first.reset();
    EXPECT_TRUE(second.TryAcquire());
}
