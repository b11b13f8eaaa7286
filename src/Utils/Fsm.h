#pragma once
// Table-driven finite state machine.
//
// Build every row with Add<EventClass>(start, target, action) before the first DoEvent; then feed
// events one at a time. A row matches an event of exactly its class (not a derived one) in its start
// state, or in any state for the start FsmSpecState::_AnyState_. Best-match mode takes the highest
// score (own class from the current state beats own class from any state; the earliest row wins a
// tie), first-match mode the first matching row. The action runs, then the target applies:
// a concrete state, _SameState_ (no change), _DynamicState_ (the action calls SetState) or a list of
// states (the action picks one with SetState). No matching row: the no-transition callback.
//
// One thread at a time; no locks, no threads, no logging. An action must never dispatch (fatal
// "FSM recursive!"): events it raises are posted by the owner and dispatched later. Broken table
// rules and call sequences are fatal assertions with the texts used below.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/ComparableT.h"
#include "Utils/FsmBaseEvent.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ManagedList.h"

namespace Utils
{
    class FsmSpecState
    {
    public:
        enum Enum
        {
            _AnyState_ = 0,      // start only: the row applies in every state
            _DynamicState_ = 1,  // target only: the action decides with SetState
            _SameState_ = 2,     // target only: the state does not change
        };

        static std::string FsmEnumToString(Enum value)
        {
            static const char* const names[] = {"_AnyState_", "_DynamicState_", "_SameState_"};
            ESS_ASSERT(VerifyFsmEnum(value));
            return names[value];
        }

        static bool VerifyFsmEnum(int val) { return val >= _AnyState_ && val <= _SameState_; }
    };

    // Names one table of a machine by its index.
    class FsmTable
    {
    public:
        explicit FsmTable(int index = 0) : m_index(index) {}

        int Index() const
        {
            ESS_ASSERT(m_index >= 0);
            return m_index;
        }

    private:
        int m_index;
    };

    template<class TEvent, class TStateEnum>
    class Fsm : boost::noncopyable
    {
    public:
        using StateList = std::vector<TStateEnum>;  // a target of several states
        using NoTransitionFn = boost::function<void (const TEvent&)>;
        using ChangeStateFn = boost::function<void (TStateEnum, TStateEnum)>;
        using StateToStringFn = boost::function<std::string (TStateEnum)>;
        using CmpResult = int;

        // The start or the target of a row.
        class State
        {
        public:
            State(TStateEnum state) : m_fsmStates(1, state) {}

            State(FsmSpecState::Enum val) : m_isSpec(true), m_spec(val)
            {
                ESS_ASSERT(FsmSpecState::VerifyFsmEnum(val));
            }

            State(const StateList& states) : m_fsmStates(states)
            {
                ESS_ASSERT(!states.empty());
            }

            bool IsSpec() const { return m_isSpec; }
            FsmSpecState::Enum SpecState() const { return m_spec; }
            bool FsmStateSingle() const { return !m_isSpec && m_fsmStates.size() == 1; }

            TStateEnum FsmState() const
            {
                ESS_ASSERT(FsmStateSingle());
                return m_fsmStates.front();
            }

            bool StateIn(TStateEnum state) const
            {
                return !m_isSpec && std::find(m_fsmStates.begin(), m_fsmStates.end(), state) != m_fsmStates.end();
            }

            // Whether an action of a row with this target may change the state to 'state'.
            bool CanSwitchTo(TStateEnum state) const
            {
                if (m_isSpec)
                    return m_spec == FsmSpecState::_DynamicState_;
                return m_fsmStates.size() > 1 && StateIn(state);
            }

            bool SameAs(const State& other) const
            {
                if (m_isSpec != other.m_isSpec)
                    return false;
                if (m_isSpec)
                    return m_spec == other.m_spec;
                return CompareContToInt(m_fsmStates, other.m_fsmStates,
                                        [](TStateEnum a, TStateEnum b) { return CompareToInt(a, b); }) == 0;
            }

            std::string ToString(const StateToStringFn& fn) const
            {
                if (m_isSpec)
                    return FsmSpecState::FsmEnumToString(m_spec);
                std::string text;
                for (TStateEnum s : m_fsmStates)
                {
                    if (!text.empty())
                        text += "|";
                    text += fn ? fn(s) : std::to_string(static_cast<long long>(s));
                }
                return text;
            }

        private:
            bool m_isSpec = false;
            FsmSpecState::Enum m_spec = FsmSpecState::_AnyState_;
            StateList m_fsmStates;
        };

        // One row ("direction").
        class IDir : public IBasicInterface
        {
        public:
            virtual const State& Begin() const = 0;
            virtual const State& End() const = 0;
            virtual const std::string& Event() const = 0;  // typeid(...).name() of the row's class
            virtual bool AnyEvent() const = 0;
            virtual void Exec(const TEvent& ev) const = 0;
        };

        template<class TDirEvent, class TFn>
        class Dir : public IDir
        {
        public:
            Dir(const State& begin, const State& end, const TFn& fn)
                : m_event(typeid(TDirEvent).name()), m_begin(begin), m_end(end), m_fn(fn)
            {
                if (begin.IsSpec())
                    ESS_ASSERT(begin.SpecState() == FsmSpecState::_AnyState_);
                if (end.IsSpec())
                    ESS_ASSERT(end.SpecState() != FsmSpecState::_AnyState_);
            }

            const State& Begin() const override { return m_begin; }
            const State& End() const override { return m_end; }
            const std::string& Event() const override { return m_event; }
            bool AnyEvent() const override { return false; }

            // Dispatch has matched the exact run-time class already.
            void Exec(const TEvent& ev) const override { m_fn(static_cast<const TDirEvent&>(ev)); }

        private:
            const std::string m_event;
            const State m_begin;
            const State m_end;
            mutable TFn m_fn;
        };

        using Table = ManagedList<IDir>;  // owns its rows, in the order they were added

        Fsm(TStateEnum initial, bool firstMatch, const NoTransitionFn& noTransition = {},
            const ChangeStateFn& changeState = {}, const StateToStringFn& stateToString = {})
            : m_state(initial), m_firstMatch(firstMatch), m_onChangeState(changeState),
              m_onNoTransition(noTransition), m_stateToString(stateToString)
        {
        }

        // Starts a new table; later rows go into it. The first Add makes table 0 by itself.
        FsmTable AddTable()
        {
            ESS_ASSERT(!m_closed);
            m_tables.Add(new Table());
            return FsmTable(static_cast<int>(m_tables.Size()) - 1);
        }

        // TStBegin: TStateEnum or FsmSpecState::Enum; TStEnd: the same or StateList.
        // fn takes const TEvType& (or a reference to one of its bases).
        template<class TEvType, class TStBegin, class TStEnd, class TFn>
        void Add(TStBegin begin, TStEnd end, const TFn& fn)
        {
            static_assert(std::is_base_of<TEvent, TEvType>::value, "rows take classes derived from TEvent");
            ESS_ASSERT(!m_closed);
            if (m_tables.IsEmpty())
                m_tables.Add(new Table());
            Table& table = *m_tables[m_tables.Size() - 1];

            auto dir = std::make_unique<Dir<TEvType, TFn>>(State(begin), State(end), fn);
            const IDir* duplicate = FindEqualDirection(table, dir.get());
            const std::string start = dir->Begin().ToString(m_stateToString);
            table.Add(dir.release());
            if (duplicate != nullptr)
                ESS_HALT("Dublicate [ev, state] as [" + Platform::FormatTypeidName(typeid(TEvType).name()) +
                         ", " + start + "]");
        }

        void DoEvent(const TEvent& ev, const FsmTable& table = FsmTable(0))
        {
            if (m_callEndState)
                ESS_HALT("FSM recursive!");
            if (!m_closed)
            {
                ESS_ASSERT(m_tables.Size() > 0);
                m_closed = true;
            }
            // Every event passes here: the class name is compared where it lies, nothing is copied,
            // and the name is read only when the last choice does not fit.
            const IDir* dir = Choose(table.Index(), typeid(ev));
            if (dir == nullptr)
            {
                if (m_onNoTransition)
                    m_onNoTransition(ev);
                return;
            }

            m_callEndState = &dir->End();  // rows do not change once events run
            {
                struct Idle
                {
                    const State*& p;
                    ~Idle() { p = nullptr; }
                } idle{m_callEndState};
                dir->Exec(ev);
            }
            ApplyTarget(dir->End());
        }

        void SetState(TStateEnum newState)
        {
            if (m_callEndState)
                ESS_ASSERT(m_callEndState->CanSwitchTo(newState));
            if (newState == m_state)
                return;
            const TStateEnum old = m_state;
            m_state = newState;
            if (m_onChangeState)
                m_onChangeState(old, newState);
        }

        TStateEnum GetState() const { return m_state; }

        // 4: own class from this state, 3: own class from any state, 2 and 1: the same for a row
        // that takes every class, 0: no match.
        static CmpResult Compare(TStateEnum state, std::string_view evType, const IDir& dir)
        {
            const State& begin = dir.Begin();
            bool exact = false;
            if (!begin.IsSpec())
            {
                if (!begin.StateIn(state))
                    return 0;
                exact = true;
            }
            if (dir.AnyEvent())
                return exact ? 2 : 1;
            if (dir.Event() != evType)
                return 0;
            return exact ? 4 : 3;
        }

        // The first row of the table with the same event class and the same start, or null.
        static IDir* FindEqualDirection(Table& table, IDir* dir)
        {
            for (std::size_t i = 0; i < table.Size(); ++i)
            {
                IDir* row = table[i];
                if (row->Event() == dir->Event() && row->Begin().SameAs(dir->Begin()))
                    return row;
            }
            return nullptr;
        }

    private:
        // The row for an event class in the current state; the last choice is kept (the rows
        // never change once events run, and one class usually follows itself).
        const IDir* Choose(int tableIndex, const std::type_info& evClass)
        {
            const char* evType = evClass.name();
            if (m_lastChoice.evType == evType && m_lastChoice.state == m_state && m_lastChoice.table == tableIndex)
                return m_lastChoice.dir;
            if (evClass == typeid(TEvent))
                ESS_HALT("evType != typeid(TEvent).name()");
            const IDir* dir = Choose(*m_tables[static_cast<std::size_t>(tableIndex)], std::string_view(evType));
            m_lastChoice = LastChoice{evType, m_state, tableIndex, dir};
            return dir;
        }

        const IDir* Choose(const Table& table, std::string_view evType) const
        {
            const IDir* chosen = nullptr;
            CmpResult best = 0;
            for (std::size_t i = 0; i < table.Size(); ++i)
            {
                const IDir* row = table[i];
                const CmpResult score = Compare(m_state, evType, *row);
                if (score <= best)
                    continue;
                chosen = row;
                best = score;
                if (m_firstMatch || score == 4)
                    break;
            }
            return chosen;
        }

        void ApplyTarget(const State& e)
        {
            if (e.IsSpec())
                return;  // _SameState_ or _DynamicState_: whatever the action left
            if (e.FsmStateSingle())
            {
                SetState(e.FsmState());
                return;
            }
            ESS_ASSERT(e.StateIn( GetState() ));
        }

        TStateEnum m_state;
        const bool m_firstMatch;
        bool m_closed = false;
        ChangeStateFn m_onChangeState;
        NoTransitionFn m_onNoTransition;
        ManagedList<Table> m_tables;  // owning; rows land in the last table
        const State* m_callEndState = nullptr;  // target of the row whose action runs

        struct LastChoice
        {
            const char* evType = nullptr;  // the class name's own storage identifies it
            TStateEnum state{};
            int table = -1;
            const IDir* dir = nullptr;
        };
        LastChoice m_lastChoice;
        StateToStringFn m_stateToString;
    };
}
