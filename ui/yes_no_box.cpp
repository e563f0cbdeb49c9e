/*
 * Builds the question as a dialog list, with the heading at row 1, the separator at row 2 and the
 * message lines from row 3. It then runs the list modally with two custom buttons whose actions
 * confirm or cancel.
 */
#include "yes_no_box.h"

#include "gui/control.h"
#include "gui/dialog_run.h"

namespace ui {

bool YesNoBox(const rt::Value& cHeader, const rt::Value& cTitle, const rt::Value& aMessage,
              const rt::Value& nWidth, const rt::Value& nChoice) {
  const double width = rt::guarded(nWidth, rt::Value(kYesNoDefaultWidth)).number();
  const double choice = rt::guarded(nChoice, rt::Value(1)).number();
  // A single text becomes a one-line array, and any other message that is not an array adds no
  // lines.
  const rt::Value lines = aMessage.isText() ? rt::Value::array({aMessage}) : aMessage;

  gui::GetList list;
  double nRow = 1;
  list.addText({nRow++, 1}, cHeader.text(), {width, 1.2}).withFont("11.Arial Bold");
  list.addStaticLine({nRow++, 1}, {width, 0.1});
  if (lines.isArray()) {
    for (const rt::Value& line : lines.arr()) list.addText({nRow++, 1}, line.text(), {width, 0});
  }

  gui::ReadGuiOptions options;
  options.title = cTitle.isText() ? cTitle.text() : std::string();
  options.customButtons = {
      {"~Yes", gui::action([] { gui::readGuiEvent(gui::kEventConfirm); }), 70, 22, {}},
      {"~No", gui::action([] { gui::readGuiEvent(gui::kEventCancel); }), 70, 22, {}},
  };
  // Only exactly 1 focuses Yes, so 2, 0 or 1.5 all focus No.
  options.focus = gui::customButtonId(choice == 1 ? 1 : 2);
  const bool answer = gui::readGui(list, options);
  list.clear();
  return answer;
}

}  // namespace ui
