/*
 * Drives a table-driven state machine through its public interface and checks which row an event
 * picks, which state results and which callbacks fire. The fixture builds a machine whose two
 * callbacks append to member vectors, the actions of the rows append tags to a third, and the
 * expectations then compare those vectors in order. Rows have to be in place before the first
 * dispatch, because dispatching closes the machine for further building. A broken contract ends
 * the process, so those checks are death tests that match the text of the failed condition.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/Fsm.h"

using TestUtils::Fatal;
using Utils::FsmSpecState;

// Outside any namespace on purpose: its TypeName() is the whole class name.
class EvGlobal : public Utils::FsmBaseEvent
{
};

namespace FsmTests
{
    enum St
    {
        // The numbers matter: a machine without a state printer reports a duplicate row at S3 as
        // "[FsmTests::EvE, 3]", so renumbering S3 breaks that expectation.
        S0 = 0, S1 = 1, S2 = 2, S3 = 3, X = 10, Y = 11, Z = 12,
    };

    // The event type the machine is built on. Rows are made for classes derived from it;
    // dispatching a plain EvBase is fatal.
    class EvBase : public Utils::FsmBaseEvent
    {
    };

    class EvE : public EvBase
    {
    };

    class EvF : public EvBase
    {
    };

    // Exists to show that rows match on the exact class: it is an EvE to the language, but its
    // typeid name differs from that of EvE.
    class EvDerivedFromE : public EvE
    {
    };

    class EvWithData : public EvBase
    {
    public:
        explicit EvWithData(int v) : value(v) {}
        // Appends the payload, so EvWithData(4) logs as "EvWithData 4". ToJson() is not overridden
        // and therefore shows the type name alone.
        std::wstring ToLogString() const override { return TypeName() + L" " + std::to_wstring(value); }
        // Tests of dynamic and list targets cast this to St, so 12 asks the action to go to Z.
        int value;
    };

    using Machine = Utils::Fsm<EvBase, St>;

    // Records what the machine tells its owner.
    class Fixture : public ::testing::Test
    {
    protected:
        // Both callbacks capture this, so the machine must not outlive the fixture. Unhandled
        // events are stored by TypeName(), which has no namespace: L"EvE", not L"FsmTests::EvE".
        std::unique_ptr<Machine> Make(St initial, bool firstMatch)
        {
            return std::make_unique<Machine>(
                initial, firstMatch, [this](const EvBase& ev) { noTransition.push_back(ev.TypeName()); },
                [this](St from, St to) { changes.emplace_back(from, to); });
        }

        // The tag is captured by value because callers pass temporaries. The handler takes the
        // base event, which lets one kind of action serve rows of every event class here.
        boost::function<void (const EvBase&)> Log(const std::string& tag)
        {
            return [this, tag](const EvBase&) { actions.push_back(tag); };
        }

        // Tags in the order the actions ran; it keeps growing when a test builds several machines.
        std::vector<std::string> actions;
        std::vector<std::wstring> noTransition;
        // One (from, to) pair for each call of the change callback, so an empty vector proves that
        // it never ran.
        std::vector<std::pair<St, St>> changes;
    };
}

using namespace FsmTests;

using FsmTest = Fixture;
using FsmDeathTest = Fixture;

TEST_F(FsmTest, BestMatchPrefersOwnStateOverAnyState)
{
    // In S1 the concrete row scores 4 against 3 for the any-state row and leads to Y; in S2 only
    // the any-state row matches and leads to X.
    for (St start : {S1, S2})
    {
        auto fsm = Make(start, false);
        // The any-state row goes in first on purpose: if order alone decided, S1 would end in X as
        // well.
        fsm->Add<EvE>(FsmSpecState::_AnyState_, X, Log("any"));
        fsm->Add<EvE>(S1, Y, Log("s1"));
        fsm->DoEvent(EvE());
        EXPECT_EQ(start == S1 ? Y : X, fsm->GetState());
    }
    EXPECT_EQ((std::vector<std::string>{"s1", "any"}), actions);
}

TEST_F(FsmTest, FirstMatchTakesTheEarliestMatchingRow)
{
    // Same rows and start as the S1 round of the best-match test, with only the flag changed: the
    // search now stops at the first row that matches, so the better-scoring row after it is not
    // taken.
    auto fsm = Make(S1, true);
    fsm->Add<EvE>(FsmSpecState::_AnyState_, X, Log("any"));
    fsm->Add<EvE>(S1, Y, Log("s1"));
    fsm->DoEvent(EvE());
    EXPECT_EQ(X, fsm->GetState());
    EXPECT_EQ((std::vector<std::string>{"any"}), actions);
}

TEST_F(FsmTest, AmongEqualScoresTheEarliestRowWins)
{
    // The EvF rows score 0 for an EvE, whatever their start state or place in the table, so the
    // second row is the one that runs.
    auto fsm = Make(S1, false);
    fsm->Add<EvF>(S1, Z, Log("f"));
    fsm->Add<EvE>(FsmSpecState::_AnyState_, X, Log("any-e"));
    fsm->Add<EvF>(FsmSpecState::_AnyState_, Y, Log("any-f"));
    fsm->DoEvent(EvE());
    EXPECT_EQ((std::vector<std::string>{"any-e"}), actions);
}

TEST_F(FsmTest, NoMatchingRowTellsTheOwnerAndKeepsTheState)
{
    // Each row fits by half: the first has the right event but the wrong start, the second the
    // right start but the wrong event. Neither half is enough for a match.
    auto fsm = Make(S2, false);
    fsm->Add<EvE>(S1, X, Log("e"));
    fsm->Add<EvF>(S2, X, Log("f"));
    fsm->DoEvent(EvE());
    EXPECT_EQ(S2, fsm->GetState());
    EXPECT_EQ((std::vector<std::wstring>{L"EvE"}), noTransition);
    EXPECT_TRUE(actions.empty());

    Machine silent(S2, false);
    silent.Add<EvE>(S1, X, Log("e"));
    silent.DoEvent(EvE());  // no callback: nothing happens at all
    EXPECT_EQ(S2, silent.GetState());
}

TEST_F(FsmTest, DerivedEventClassMatchesNoRowOfItsBase)
{
    // The start state fits, so the event class is the only thing that can make the row fail.
    auto fsm = Make(S1, false);
    fsm->Add<EvE>(S1, X, Log("e"));
    fsm->DoEvent(EvDerivedFromE());
    EXPECT_EQ(S1, fsm->GetState());
    EXPECT_EQ(1u, noTransition.size());
}

TEST_F(FsmTest, FixedTargetEqualToCurrentStateRunsActionWithoutChange)
{
    // The change callback depends on the state really differing: S1 to S1 runs the action but
    // reports nothing, while S1 to S2 does both.
    auto fsm = Make(S1, false);
    fsm->Add<EvE>(S1, S1, Log("stay"));
    fsm->Add<EvF>(S1, S2, Log("go"));
    fsm->DoEvent(EvE());
    EXPECT_TRUE(changes.empty());
    fsm->DoEvent(EvF());
    EXPECT_EQ((std::vector<std::pair<St, St>>{{S1, S2}}), changes);
    EXPECT_EQ((std::vector<std::string>{"stay", "go"}), actions);
}

TEST_F(FsmTest, ChangeCallbackOfFixedTargetSeesTheNewStateAndMayDispatch)
{
    // Declared before the callback that captures it by reference. The callback runs on later
    // dispatches, when the pointer has been assigned.
    std::unique_ptr<Machine> fsm;
    std::vector<St> seen;
    // For a fixed target the new state is stored and the action is finished before this callback
    // runs. EvE therefore reports S2, the nested EvF moves on to S3, and the callback runs a
    // second time without dispatching again.
    fsm = std::make_unique<Machine>(S1, false, Machine::NoTransitionFn(), [&](St, St to)
        {
            // Recorded before the nested dispatch; after it, the outer call would see S3 and the
            // order in seen would be wrong.
            seen.push_back(fsm->GetState());
            if (to == S2)
                fsm->DoEvent(EvF());  // no action is marked as running any more
        });
    fsm->Add<EvE>(S1, S2, Log("e"));
    fsm->Add<EvF>(S2, S3, Log("f"));
    fsm->DoEvent(EvE());
    EXPECT_EQ(S3, fsm->GetState());
    EXPECT_EQ((std::vector<St>{S2, S3}), seen);
}

TEST_F(FsmTest, DynamicTargetLetsTheActionDecide)
{
    auto fsm = Make(S1, false);
    // With a dynamic target an action may also leave the state alone, which counts as no change.
    fsm->Add<EvE>(S1, FsmSpecState::_DynamicState_, Log("nothing"));
    fsm->Add<EvWithData>(S1, FsmSpecState::_DynamicState_, [&](const EvWithData& ev)
        {
            // SetState() inside an action takes effect at once and calls the change callback
            // before it returns, so the size read on the following line is already 1.
            fsm->SetState(static_cast<St>(ev.value));
            actions.push_back("changes=" + std::to_string(changes.size()));  // callback already ran
        });
    fsm->DoEvent(EvE());
    EXPECT_EQ(S1, fsm->GetState());
    EXPECT_TRUE(changes.empty());

    fsm->DoEvent(EvWithData(Z));
    EXPECT_EQ(Z, fsm->GetState());
    EXPECT_EQ((std::vector<std::pair<St, St>>{{S1, Z}}), changes);
    EXPECT_EQ("changes=1", actions.back());
}

TEST_F(FsmTest, ListTargetAcceptsAnyOfItsStates)
{
    auto fsm = Make(S0, false);
    // The action has to end in one of the listed states. The start S0 is not among them, so here a
    // SetState() call is required, unlike with a dynamic target.
    fsm->Add<EvWithData>(S0, Machine::StateList{S1, S2}, [&](const EvWithData& ev)
        {
            fsm->SetState(static_cast<St>(ev.value));
        });
    fsm->DoEvent(EvWithData(S2));
    EXPECT_EQ(S2, fsm->GetState());
}

TEST_F(FsmTest, SameStateTargetKeepsTheState)
{
    auto fsm = Make(S1, false);
    // Keeps whatever state the any-state row was entered from, so one row can serve all states
    // without moving any of them.
    fsm->Add<EvE>(FsmSpecState::_AnyState_, FsmSpecState::_SameState_, Log("same"));
    fsm->DoEvent(EvE());
    EXPECT_EQ(S1, fsm->GetState());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(1u, actions.size());
}

TEST_F(FsmTest, SetStateOutsideActionsCallsBackOnlyOnRealChange)
{
    // Setting S1 again and the second S0 report nothing, which leaves three pairs, one of them
    // from the event.
    auto fsm = Make(S1, false);
    fsm->SetState(S1);
    fsm->SetState(S2);
    // A row can still be added here: SetState() does not close the machine, dispatching does.
    fsm->Add<EvE>(S2, S3, Log("e"));
    fsm->DoEvent(EvE());
    fsm->SetState(S0);
    fsm->SetState(S0);
    EXPECT_EQ((std::vector<std::pair<St, St>>{{S1, S2}, {S2, S3}, {S3, S0}}), changes);
}

TEST_F(FsmTest, ThrowingActionLeavesTheMachineUsable)
{
    auto fsm = Make(S1, false);
    // The exception passes through DoEvent() to the caller. If the machine still counted the
    // action as running afterwards, the EvF dispatch below would die as a recursive call.
    fsm->Add<EvE>(S1, X, [](const EvBase&) { throw std::runtime_error("action failed"); });
    fsm->Add<EvF>(S1, Y, Log("f"));
    EXPECT_THROW(fsm->DoEvent(EvE()), std::runtime_error);
    EXPECT_EQ(S1, fsm->GetState());  // target not applied
    fsm->DoEvent(EvF());
    EXPECT_EQ(Y, fsm->GetState());
}

TEST_F(FsmTest, AnyStateRowBesideConcreteRowForTheSameEventIsNoDuplicate)
{
    // Duplicates are pairs of event class and start state, and any-state is a start of its own.
    // EvF in S1 finds no row, which shows that the finished table still works.
    auto fsm = Make(S1, false);
    fsm->Add<EvE>(FsmSpecState::_AnyState_, X, Log("any"));
    fsm->Add<EvE>(S3, X, Log("s3"));
    fsm->Add<EvF>(S3, X, Log("f"));
    fsm->DoEvent(EvF());
    EXPECT_EQ(1u, noTransition.size());
}

TEST_F(FsmTest, SecondTableIsAddressedByItsHandle)
{
    auto fsm = Make(S1, false);
    fsm->Add<EvE>(S1, X, Log("t0"));
    // After AddTable() new rows go to the new table. The pair (EvE, S1) may occur once in each
    // table, since duplicates are looked for per table.
    const Utils::FsmTable second = fsm->AddTable();
    fsm->Add<EvE>(S1, Y, Log("t1"));
    fsm->DoEvent(EvE(), second);
    EXPECT_EQ(Y, fsm->GetState());
    EXPECT_EQ((std::vector<std::string>{"t1"}), actions);
}

TEST(FsmCompareTest, Scores)
{
    // Compare() takes the event's typeid name as a string, so the scores can be checked without
    // dispatching anything.
    const std::string e = typeid(EvE).name();
    const std::string f = typeid(EvF).name();
    // The handler stays empty because scoring never calls it.
    Machine::Dir<EvE, boost::function<void (const EvE&)>> fromS1(S1, X, {});
    Machine::Dir<EvE, boost::function<void (const EvE&)>> fromAny(FsmSpecState::_AnyState_, X, {});
    // A concrete start gives 4, any-state gives 3, and a wrong event class or a wrong concrete
    // start gives 0, which means no match.
    EXPECT_EQ(4, Machine::Compare(S1, e, fromS1));
    EXPECT_EQ(0, Machine::Compare(S2, e, fromS1));
    EXPECT_EQ(0, Machine::Compare(S1, f, fromS1));
    EXPECT_EQ(3, Machine::Compare(S2, e, fromAny));
    EXPECT_EQ(0, Machine::Compare(S2, f, fromAny));
}

TEST(FsmBaseEventTest, TypeNameAndTexts)
{
    EXPECT_EQ(L"EvGlobal", EvGlobal().TypeName());
    EXPECT_EQ(L"EvE", EvE().TypeName());
    EXPECT_EQ(L"EvE", EvE().ToLogString());
    EXPECT_EQ(L"EvWithData 4", EvWithData(4).ToLogString());
    // The payload 4 does not appear, as the base version writes the type name only.
    EXPECT_EQ(L"{\"typename\":\"EvWithData\"}", EvWithData(4).ToJson());
    EXPECT_FALSE(EvE().IsEvError());
}

TEST(FsmSpecStateTest, NamesAndRange)
{
    EXPECT_EQ("_AnyState_", FsmSpecState::FsmEnumToString(FsmSpecState::_AnyState_));
    EXPECT_EQ("_DynamicState_", FsmSpecState::FsmEnumToString(FsmSpecState::_DynamicState_));
    EXPECT_EQ("_SameState_", FsmSpecState::FsmEnumToString(FsmSpecState::_SameState_));
    // The special states occupy 0 to 2, so the checks sit on the last valid value and one step
    // beyond each end.
    EXPECT_TRUE(FsmSpecState::VerifyFsmEnum(2));
    EXPECT_FALSE(FsmSpecState::VerifyFsmEnum(3));
    EXPECT_FALSE(FsmSpecState::VerifyFsmEnum(-1));
}

TEST_F(FsmDeathTest, DuplicateRowNamesEventClassAndStart)
{
    // The statement runs in a child process, so its failure does not end the test run. No event is
    // dispatched: the duplicate is found while the table is built.
    EXPECT_DEATH(
        {
            auto fsm = Make(S1, false);
            fsm->Add<EvE>(S3, X, Log("a"));
            fsm->Add<EvE>(S3, Y, Log("b"));
        },
        Fatal("Dublicate \\[ev, state\\] as \\[FsmTests::EvE, 3\\]"));
    // Special states print under their own name even when a state printer is given; the printer
    // would have produced "St" and a number. The EvE pair is reported although an EvF duplicate
    // follows.
    EXPECT_DEATH(
        {
            Machine fsm(S1, false, {}, {}, [](St s) { return "St" + std::to_string(int(s)); });
            fsm.Add<EvE>(FsmSpecState::_AnyState_, X, Log("a"));
            fsm.Add<EvE>(FsmSpecState::_AnyState_, Y, Log("b"));
            fsm.Add<EvF>(S2, Y, Log("c"));
            fsm.Add<EvF>(S2, Y, Log("d"));
        },
        Fatal("Dublicate \\[ev, state\\] as \\[FsmTests::EvE, _AnyState_\\]"));
    // For a concrete state the printer is used, hence "St2" instead of 2.
    EXPECT_DEATH(
        {
            Machine fsm(S1, false, {}, {}, [](St s) { return "St" + std::to_string(int(s)); });
            fsm.Add<EvF>(S2, Y, Log("c"));
            fsm.Add<EvF>(S2, Y, Log("d"));
        },
        Fatal("Dublicate \\[ev, state\\] as \\[FsmTests::EvF, St2\\]"));
}

TEST_F(FsmDeathTest, DispatchFromInsideAnAction)
{
    // While an action runs the machine is between states, so a nested dispatch is fatal. The
    // change callback of a fixed target is the place where it is allowed.
    EXPECT_DEATH(
        {
            auto fsm = Make(S1, false);
            fsm->Add<EvE>(S1, X, [&](const EvBase&) { fsm->DoEvent(EvF()); });
            fsm->DoEvent(EvE());
        },
        Fatal("FSM recursive!"));
}

TEST_F(FsmDeathTest, StateChangesForbiddenByTheRunningRow)
{
    // Fixed target and _SameState_: any SetState, even to the current state.
    for (bool sameState : {false, true})
    {
        // Outside an action SetState(S1) in S1 does nothing. Inside one, the permission of the
        // running row is checked before the states are compared, so even this call is fatal.
        EXPECT_DEATH(
            {
                auto fsm = Make(S1, false);
                auto action = [&](const EvBase&) { fsm->SetState(S1); };
                if (sameState)
                    fsm->Add<EvE>(S1, FsmSpecState::_SameState_, action);
                else
                    fsm->Add<EvE>(S1, X, action);
                fsm->DoEvent(EvE());
            },
            Fatal("m_callEndState->CanSwitchTo\\(newState\\)"));
    }
    // S3 is not in the list, so the SetState() call itself fails, before the action returns.
    EXPECT_DEATH(
        {
            auto fsm = Make(S0, false);
            fsm->Add<EvE>(S0, Machine::StateList{S1, S2}, [&](const EvBase&) { fsm->SetState(S3); });
            fsm->DoEvent(EvE());
        },
        Fatal("m_callEndState->CanSwitchTo\\(newState\\)"));
    // The action never sets a state, so S0 is still current when it returns; the check after the
    // action finds it outside the list.
    EXPECT_DEATH(
        {
            auto fsm = Make(S0, false);
            fsm->Add<EvE>(S0, Machine::StateList{S1, S2}, Log("forgot"));
            fsm->DoEvent(EvE());
        },
        Fatal("e.StateIn\\( GetState\\(\\) \\)"));
}

TEST_F(FsmDeathTest, BuildAndCallOrder)
{
    // EvF matches no row, yet the dispatch still closes the machine, so the later Add() is fatal.
    EXPECT_DEATH(
        {
            auto fsm = Make(S1, false);
            fsm->Add<EvE>(S1, X, Log("e"));
            fsm->DoEvent(EvF());
            fsm->Add<EvF>(S1, X, Log("f"));
        },
        Fatal("!m_closed"));
    // A new machine has no table; the first Add() creates one.
    EXPECT_DEATH(Make(S1, false)->DoEvent(EvE()), Fatal("m_tables.Size\\(\\) > 0"));
    EXPECT_DEATH(
        {
            auto fsm = Make(S1, false);
            fsm->Add<EvE>(S1, X, Log("e"));
            fsm->DoEvent(EvBase());
        },
        Fatal("evType != typeid\\(TEvent\\).name\\(\\)"));
    // A negative handle fails its own check, before it is used as an index.
    EXPECT_DEATH(
        {
            auto fsm = Make(S1, false);
            fsm->Add<EvE>(S1, X, Log("e"));
            fsm->DoEvent(EvE(), Utils::FsmTable(-1));
        },
        Fatal("m_index >= 0"));
    // With one table the only index is 0, so 1 fails the range check.
    EXPECT_DEATH(
        {
            auto fsm = Make(S1, false);
            fsm->Add<EvE>(S1, X, Log("e"));
            fsm->DoEvent(EvE(), Utils::FsmTable(1));
        },
        Fatal("index < m_list.size\\(\\)"));
}

TEST_F(FsmDeathTest, SpecialStatesInTheWrongPlace)
{
    // Any-state is the one special value that can be a start, and the one that cannot be a target.
    // The cast 3 lies just past the valid range.
    EXPECT_DEATH(Make(S1, false)->Add<EvE>(FsmSpecState::_SameState_, X, Log("e")),
                 Fatal("begin.SpecState\\(\\) == FsmSpecState::_AnyState_"));
    EXPECT_DEATH(Make(S1, false)->Add<EvE>(S1, FsmSpecState::_AnyState_, Log("e")),
                 Fatal("end.SpecState\\(\\) != FsmSpecState::_AnyState_"));
    EXPECT_DEATH(Make(S1, false)->Add<EvE>(S1, static_cast<FsmSpecState::Enum>(3), Log("e")),
                 Fatal("FsmSpecState::VerifyFsmEnum\\(val\\)"));
}
