#pragma once
// What the script-window and result-window tests share: private folders, the
// scripted dialog double installed, and small helpers for input and files.

#include "platform/vcl/ScriptedDialogs.h"
#include "support/TempEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace vtest {

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override { vcl::SetDialogBackend(&dialogs); }
    // A dialog the code asked for that the test did not expect, or an answer
    // the test queued that the code never asked for, is a failure.
    void TearDown() override {
        for (const std::string& u : dialogs.Unexpected()) ADD_FAILURE() << "unexpected: " << u;
        EXPECT_EQ(dialogs.UnusedAnswers(), 0u) << "answers queued but never asked for";
    }

    std::string path(const std::string& name) const { return env.root() + "/" + name; }

    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    static void showAndWait(QWidget* window) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    static void activate(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    TempEnv env;
    vcl::ScriptedDialogs dialogs;
};

} // namespace vtest
