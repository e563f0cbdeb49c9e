// The site's push-button style on the Qt backend's real buttons (offscreen).
#include <gtest/gtest.h>

#include <future>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "colour_settings.h"
#include "gui/button_style.h"
#include "gui/dialog_run.h"
#include "gui/qt/button_look.h"
#include "gui/qt/qt_backend.h"
#include "gui/thread_group.h"

namespace settings {
namespace {

constexpr int kWait = 5000;  // ms: ends much sooner unless something is broken

class ButtonStyleQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = gui::setBackend(nullptr);
    gui::qt::useQtBackend();
  }
  void TearDown() override {
    threads_.joinAll();
    gui::setPushButtonStyle(std::nullopt);
    gui::setRowButtonStyle(std::nullopt);
    gui::setBackend(previous_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  // Shows a box with a push button "Exit" and the OK button; returns the box once it is up.
  QWidget* showBox(std::future<bool>* done) {
    auto promise = std::make_shared<std::promise<bool>>();
    *done = promise->get_future();
    threads_.start([promise] {
      gui::GetList list;
      list.addPushButton({1, 1}, {9, 1.2}, "Exit", gui::action([] {
        gui::readGuiEvent(gui::kEventConfirm);
      }));
      gui::ReadGuiOptions o;
      o.title = "Styled";
      o.buttons = gui::kButtonsOk;
      promise->set_value(gui::readGui(list, o));
    });
    QWidget* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "DialogFrame" && w->isVisible()) box = w;
          }
          return box != nullptr;
        },
        kWait);
    return box;
  }

  static QPushButton* byText(QWidget* box, const QString& text) {
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }

  gui::ThreadGroup threads_;

 private:
  std::shared_ptr<gui::Backend> previous_;
};

TEST_F(ButtonStyleQtTest, PushButtonsAndTheButtonRowTakeTheSiteStyle) {
  gui::setPushButtonStyle(siteButtonStyle());
  gui::setRowButtonStyle(siteButtonStyle());
  std::future<bool> done;
  QWidget* box = showBox(&done);
  ASSERT_NE(box, nullptr);
  for (const QString& text : {QString("Exit"), QString("OK")}) {
    QPushButton* b = byText(box, text);
    ASSERT_NE(b, nullptr) << text.toStdString();
    const QString sheet = b->styleSheet();
    EXPECT_EQ(sheet, gui::qt::buttonStyleSheet(siteButtonStyle()));
    EXPECT_TRUE(sheet.contains("#9eb6cd")) << sheet.toStdString();  // under the mouse
    EXPECT_TRUE(sheet.contains("#debdff") || sheet.contains("#deffbd")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("1px solid #00007f")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("border-radius: 10px")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("qlineargradient")) << sheet.toStdString();
    EXPECT_TRUE(b->font().bold());
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 8.0);
  }
  // The mouse-over font while the pointer rests on the button.
  QPushButton* exitButton = byText(box, "Exit");
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(exitButton, &enter);
  EXPECT_DOUBLE_EQ(exitButton->font().pointSizeF(), 10.0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(exitButton, &leave);
  EXPECT_DOUBLE_EQ(exitButton->font().pointSizeF(), 8.0);

  QTest::mouseClick(exitButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.wait_for(std::chrono::seconds(0)) ==
                                           std::future_status::ready; },
                              kWait));
  EXPECT_TRUE(done.get());
}

TEST_F(ButtonStyleQtTest, WithoutAStyleButtonsKeepTheToolkitsLook) {
  std::future<bool> done;
  QWidget* box = showBox(&done);
  ASSERT_NE(box, nullptr);
  QPushButton* b = byText(box, "Exit");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->styleSheet().isEmpty());
  QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.wait_for(std::chrono::seconds(0)) ==
                                           std::future_status::ready; },
                              kWait));
}

}  // namespace
}  // namespace settings
