#pragma once
// A game host's natives stay registered in table 0 for the whole process, and other tests of
// the same binary expect none of the host's names there: a test that makes a game host holds
// one of these so the names go again when it ends.
#include "swfplayer/host/FlashGameHost.h"
#include "swfplayer/script/StandardMembers.h"

namespace swftest {

struct ForgetHostNatives {
    ForgetHostNatives() = default;
    ForgetHostNatives(const ForgetHostNatives&) = delete;
    ForgetHostNatives& operator=(const ForgetHostNatives&) = delete;
    ~ForgetHostNatives() {
        using namespace swfplayer;
        if (StandardMemberTable* table = standardMemberTable(MEMBERS_OBJECT))
            for (const char* name : FlashGameHost::kNativeNames) table->remove(SwfString(name));
    }
};

} // namespace swftest
