// EventDialogs that answer as a test told them, and remember what they were asked.
#pragma once

#include <functional>
#include <vector>

#include "editing/event_dialogs.h"

namespace editingtest {

class ScriptedDialogs : public editing::EventDialogs {
public:
    // editEvent: the change the "user" makes to the buffer; unset means Cancel.
    std::function<void(editing::EditBuffer &)> edit;
    int typeAnswer = -1;       // chooseEventType's answer (-1 Cancel)
    int32_t lengthAnswer = -1; // askLength's answer (-1 Cancel)

    std::vector<editing::EditBuffer> edited;
    struct TypeQuestion {
        bool searching;
        uint16_t enabled;
        int preselected;
    };
    std::vector<TypeQuestion> typeQuestions;
    struct LengthQuestion {
        bool rest;
        int32_t proposed;
        int32_t at;
    };
    std::vector<LengthQuestion> lengthQuestions;

    bool editEvent(editing::EditBuffer &buffer) override
    {
        edited.push_back(buffer);
        if (!edit)
            return false;
        edit(buffer);
        return true;
    }
    int chooseEventType(bool searching, uint16_t enabledTypes, int preselected) override
    {
        typeQuestions.push_back({searching, enabledTypes, preselected});
        return typeAnswer;
    }
    int32_t askLength(bool rest, int32_t lengthTicks, int32_t atTicks) override
    {
        lengthQuestions.push_back({rest, lengthTicks, atTicks});
        return lengthAnswer;
    }
};

} // namespace editingtest
