/*
 * Pins the texts and lists offered by the signal dialog's model, then checks how signalRequest
 * turns a set of choices into a request. Missing or placeholder columns yield an empty optional;
 * otherwise the choices come back as the request's fields, with ticked criteria translated into
 * names. Each test builds its own choices, so none depends on another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "workbench/signals/signal_dialog_model.h"

namespace veltora::workbench {
namespace signal_dialog_model_test {

using Names = std::vector<std::string>;

TEST(SignalDialogModel, CriteriaAndFieldLists) {
  Names labels, ticked;
  for (const SignalCriterion& criterion : signalCriteria()) {
    labels.push_back(criterion.label());
    if (criterion.tickedAtOpen) ticked.push_back(criterion.name);
  }
  // The parentheses around each braced list keep the macro from splitting it at its commas.
  EXPECT_EQ(labels, (Names{"ROR (a>=3 & ROR_CI_95_low>1)", "PRR (a>=3 & PRR_CI_95_low>1)",
                           "BCPNN (a>=3 & BCPNN_IC_CI_95_low>0)", "MGPS (a>=2 & MGPS_EB05>2)"}));
  EXPECT_EQ(ticked, (Names{"ROR", "BCPNN"}));
  // The column list leads with the placeholder that signalRequest refuses, while the extra event
  // list leads with an empty text, which it accepts.
  EXPECT_EQ(signalColumnChoices({"产品", "事件"}), (Names{"请选择", "产品", "事件"}));
  EXPECT_EQ(signalExtraEventChoices({"产品", "事件"}), (Names{"", "产品", "事件"}));
  EXPECT_EQ(signalCountModes(), (Names{"nunique", "count"}));
  EXPECT_EQ(signalDisplayModes(), (Names{"对比表", "详细表"}));
  EXPECT_EQ(signalUsageLines().size(), 15u);
  EXPECT_EQ(signalUsageLines().front(), std::string(84, '*'));
  EXPECT_EQ(signalUsageLines()[7], "");
}

TEST(SignalDialogModel, APressIsRefusedWhileAColumnFieldIsNotChosen) {
  SignalDialogChoices opened;
  EXPECT_FALSE(signalRequest(opened));  // object and event still empty

  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas below capture nothing.
    void (*change)(SignalDialogChoices&);
  };
  const std::vector<Case> refused = {
      {"object placeholder", [](SignalDialogChoices& c) { c.target = "请选择"; }},
      {"event placeholder", [](SignalDialogChoices& c) { c.event = "请选择"; }},
      {"count placeholder", [](SignalDialogChoices& c) { c.code = "请选择"; }},
      {"extra event typed as the placeholder", [](SignalDialogChoices& c) { c.extraEvent = "请选择"; }},
      {"empty count field", [](SignalDialogChoices& c) { c.code = ""; }},
      {"empty object field", [](SignalDialogChoices& c) { c.target = ""; }},
  };
  for (const Case& c : refused) {
    // Fresh choices with both required columns set, so the single change is the sole cause of
    // refusal.
    SignalDialogChoices choices;
    choices.target = "产品名称";
    choices.event = "不良反应";
    c.change(choices);
    EXPECT_FALSE(signalRequest(choices)) << c.name;
  }
}

TEST(SignalDialogModel, AnAcceptedPressGivesTheEightArguments) {
  SignalDialogChoices choices;
  choices.target = "产品名称";
  choices.event = "不良反应";
  const std::optional<SignalRequest> request = signalRequest(choices);
  // Stops the test here when there is no request, since the lines below dereference it.
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target_column, "产品名称");
  EXPECT_EQ(request->event_column, "不良反应");
  EXPECT_EQ(request->extra_event_column, "");
  // Nothing above set the count field, ticks or modes, so these values are the defaults of
  // SignalDialogChoices.
  EXPECT_EQ(request->code_column, "报告编码");
  EXPECT_EQ(request->result_mode, (Names{"ROR", "BCPNN"}));
  EXPECT_EQ(request->display_mode, "详细表");
  EXPECT_EQ(request->count_mode, "nunique");

  // Nothing ticked is accepted; typed texts pass unchanged.
  choices.ticked = {false, false, false, false};
  // This text is not in signalDisplayModes(), yet it is passed on.
  choices.displayMode = "其他";
  choices.countMode = "count";
  choices.extraEvent = "SOC";
  const std::optional<SignalRequest> plain = signalRequest(choices);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->result_mode.empty());
  EXPECT_EQ(plain->display_mode, "其他");
  EXPECT_EQ(plain->count_mode, "count");
  EXPECT_EQ(plain->extra_event_column, "SOC");
  // Ticks match criteria by position: indexes 1 and 3 give PRR and MGPS.
  choices.ticked = {false, true, false, true};
  EXPECT_EQ(signalRequest(choices)->result_mode, (Names{"PRR", "MGPS"}));
}

}  // namespace signal_dialog_model_test
}  // namespace veltora::workbench
