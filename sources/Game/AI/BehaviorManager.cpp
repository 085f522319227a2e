/*
 * Turns the bytes of the behaviour file into an array of linked behaviours in several passes. The
 * file is first read whole into memory; a bounded reader then fills a temporary record, and build
 * turns each complete one into the behaviour at the same index. Link runs after the last record,
 * because targets and parents may lie further on, and replaces indices by pointers into that
 * array, which therefore keeps its place until Destroy. ResolveScripts is a separate, later step
 * since it needs the AI scripts loaded. Read failures end in a log line and a shorter or empty
 * table.
 */
#include "Game/AI/BehaviorManager.h"

#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "IO/FileSystem/ReadExactly.h"

#include "kzf/console/Console.h"

#include <cstring>
#include <string>
#include <vector>

BehaviorManager* BehaviorManager::instance_ = nullptr;
Behavior* BehaviorManager::playerBehavior = nullptr;
Behavior* BehaviorManager::dieBehavior = nullptr;
Behavior* BehaviorManager::shutdownBehavior = nullptr;
Behavior* BehaviorManager::characterBehavior = nullptr;

namespace {

// The fewest bytes a behaviour record and a transition record take: every fixed field with
// empty texts, codes and lists.
constexpr int64_t kMinRecordBytes = 9 * 4;
constexpr int64_t kMinTransitionBytes = 4 * 4;

// Bounded little-endian reads over the file's bytes: a read that does not fit fails.
class Reader {
public:
    // Keeps a pointer into `bytes`, so the vector must outlive the reader and not be resized
    // meanwhile.
    explicit Reader(const std::vector<uint8_t>& bytes) : data_(bytes.data()), left_(int64_t(bytes.size())) {}

    bool Int(int32_t& v) {
        if (left_ < 4) return false;
        v = int32_t(uint32_t(data_[0]) | uint32_t(data_[1]) << 8 | uint32_t(data_[2]) << 16 | uint32_t(data_[3]) << 24);
        data_ += 4;
        left_ -= 4;
        return true;
    }
    // A count or length of elements of at least `unit` bytes each; false when it is negative or
    // more than the bytes left can hold.
    bool Count(int32_t& n, int64_t unit) { return Int(n) && n >= 0 && int64_t(n) * unit <= left_; }
    bool Bytes(const uint8_t*& p, int32_t n) {
        if (n < 0 || n > left_) return false;
        p = data_;
        data_ += n;
        left_ -= n;
        return true;
    }
    // The length is tested before resize, so a damaged count cannot ask for a huge allocation, and
    // afterwards no single Int can fail.
    bool Ints(std::vector<int32_t>& out, int32_t n) {
        if (n < 0 || int64_t(n) * 4 > left_) return false;
        out.resize(size_t(n));
        for (int32_t& v : out) Int(v);
        return true;
    }
    int64_t Left() const { return left_; }

private:
    const uint8_t* data_;
    int64_t left_;
};

struct TransitionRecord {
    int32_t target = -1;
    std::vector<int32_t> condition;
    int32_t action = -1;
    int32_t list = 0;
};

// One record as it stands in the file, with all transitions in a single run. It is held here until
// read completely, so that a record cut short never reaches the table and build can count each
// list before allocating it.
struct BehaviorRecord {
    int32_t parent = -1;
    std::string name;
    std::vector<TransitionRecord> transitions;
    std::vector<int32_t> activation;
    std::vector<int32_t> release;
    int32_t enter = -1;
    int32_t exit = -1;
    int32_t update = -1;
};

const char* kFile = BehaviorManager::kFileName;

// A code read and checked: false when its length does not fit the bytes left.
bool readCode(Reader& r, std::vector<int32_t>& code, int32_t index, const char* what) {
    int32_t n = 0;
    if (!r.Count(n, 4) || !r.Ints(code, n)) return false;
    // Only reported: the length was sound, so the reader stands at the right place for the next
    // field. A code that is empty or starts with 0 is not measured.
    if (!code.empty() && code[0] != 0 && MeasureCondition(code.data(), n) < 0)
        kzf::Println("%s: behaviour %d: the %s condition runs past its %d tokens or nests deeper than %d", kFile,
                     index, what, n, kConditionMaxDepth);
    return true;
}

// One record; false when the file is damaged inside it (the log line says where).
bool readRecord(Reader& r, BehaviorRecord& rec, int32_t index) {
    int32_t n = 0;
    const uint8_t* name = nullptr;
    if (!r.Int(rec.parent) || !r.Count(n, 1) || !r.Bytes(name, n)) return false;
    rec.name.assign(reinterpret_cast<const char*>(name), size_t(n));
    int32_t transitions = 0;
    if (!r.Count(transitions, kMinTransitionBytes)) return false;
    rec.transitions.resize(size_t(transitions));
    for (TransitionRecord& t : rec.transitions)
        if (!r.Int(t.target) || !readCode(r, t.condition, index, "transition") || !r.Int(t.action) || !r.Int(t.list))
            return false;
    // Read to keep the later fields in step; the value is dropped.
    int32_t reserved = 0;
    return r.Int(reserved) && readCode(r, rec.activation, index, "activation") &&
           readCode(r, rec.release, index, "release") && r.Int(rec.enter) && r.Int(rec.exit) && r.Int(rec.update);
}

void build(Behavior& b, const BehaviorRecord& rec, int32_t index) {
    b.activationCode = ConditionCode(rec.activation.data(), int32_t(rec.activation.size()));
    b.releaseCode = ConditionCode(rec.release.data(), int32_t(rec.release.size()));
    // The first pass sizes the two lists and the second fills them; both must skip the same
    // transitions, or the second would write past an array.
    int32_t sizes[Behavior::kLists] = {0, 0};
    for (const TransitionRecord& t : rec.transitions) {
        // A target of -1 means no transition and is skipped without a log line; other bad targets
        // are left to Link, which knows the final count.
        if (t.target == -1) continue;
        if (t.list != 0 && t.list != 1) {
            kzf::Println("%s: behaviour %d: a transition names list %d (only 0 and 1 exist); dropped", kFile, index,
                         t.list);
            continue;
        }
        ++sizes[t.list];
    }
    for (int list = 0; list < Behavior::kLists; ++list)
        if (sizes[list] > 0) b.transitions[list].reset(new BehaviorTransition[size_t(sizes[list])]);
    for (const TransitionRecord& t : rec.transitions) {
        if (t.target == -1 || (t.list != 0 && t.list != 1)) continue;
        // transitionCount serves as the write position and ends as the list's length.
        BehaviorTransition& out = b.transitions[t.list][size_t(b.transitionCount[t.list]++)];
        out.targetIndex = t.target;
        out.actionIndex = t.action;
        out.condition = ConditionCode(t.condition.data(), int32_t(t.condition.size()));
    }
    b.parentIndex = rec.parent;
    b.enterIndex = rec.enter;
    b.exitIndex = rec.exit;
    b.updateIndex = rec.update;
    if (rec.name == "Player") BehaviorManager::playerBehavior = &b;
    else if (rec.name == "Die") BehaviorManager::dieBehavior = &b;
    else if (rec.name == "Shutdown") BehaviorManager::shutdownBehavior = &b;
    else if (rec.name == "Character") BehaviorManager::characterBehavior = &b;
}

// The whole file; false (and a log line) when it cannot be opened or read.
bool readBytes(std::vector<uint8_t>& bytes) {
    FileSystemBase* files = FileSystemBase::Get();
    if (!files) {
        kzf::Println("%s: no file system to read it from", kFile);
        return false;
    }
    DataFile* file = files->OpenRead(kFile);
    bool ok = file && file->IsOpen();
    if (!ok) {
        kzf::Println("%s: missing; no behaviours", kFile);
    } else {
        const int64_t size = file->GetSize();
        ok = size >= 0;
        if (ok) {
            bytes.resize(size_t(size));
            ok = size == 0 || ReadExactly(file, bytes.data(), size);
        }
        if (!ok) kzf::Println("%s: could not be read whole; no behaviours", kFile);
    }
    // Reached on success and failure alike: a file object that exists but is not open is closed
    // too.
    if (file) files->CloseFile(file);
    return ok;
}

Script* aiScript(int32_t index) {
    return index == -1 ? nullptr : ScriptManager::GetInstance()->GetScript(index, kAIScript);
}

} // namespace

void BehaviorManager::Load() {
    if (instance_) return;
    // Set before reading, because Link looks targets up through the static GetBehavior, which
    // returns null without an instance. After a failed read the empty manager stays, so another
    // Load does nothing until Destroy.
    instance_ = new BehaviorManager();
    instance_->ReadFile();
}

void BehaviorManager::ReadFile() {
    std::vector<uint8_t> bytes;
    if (!readBytes(bytes)) return;
    Reader r(bytes);
    int32_t announced = 0;
    if (!r.Int(announced)) {
        kzf::Println("%s: ends inside the behaviour count; no behaviours", kFile);
        return;
    }
    int32_t count = announced;
    if (count < 0 || int64_t(count) * kMinRecordBytes > r.Left()) {
        // With 100 bytes left and 10 behaviours announced, 360 bytes would be needed, so the count
        // falls to 100 / 36 = 2. This also bounds the allocation below.
        count = count < 0 ? 0 : int32_t(r.Left() / kMinRecordBytes);
        kzf::Println("%s: %d behaviours announced, room for at most %d", kFile, announced, count);
    }
    if (count > 0) behaviors_.reset(new Behavior[size_t(count)]);
    for (int32_t i = 0; i < count; ++i) {
        BehaviorRecord rec;
        if (!readRecord(r, rec, i)) {
            kzf::Println("%s: damaged in behaviour %d of %d; the %d before it are kept", kFile, i, announced, i);
            break;
        }
        build(behaviors_[size_t(i)], rec, i);
        // Counts finished records only: slots from a damaged one onwards are allocated but lie
        // beyond what GetBehavior gives out.
        count_ = i + 1;
    }
    Link();
}

void BehaviorManager::Link() {
    for (int32_t i = 0; i < count_; ++i) {
        Behavior& b = behaviors_[size_t(i)];
        for (int list = 0; list < Behavior::kLists; ++list) {
            // A target outside the table would be followed blindly: such transitions go.
            int32_t kept = 0;
            for (int32_t k = 0; k < b.transitionCount[list]; ++k) {
                BehaviorTransition& t = b.transitions[list][size_t(k)];
                t.target = GetBehavior(t.targetIndex);
                if (!t.target) {
                    kzf::Println("%s: behaviour %d: transition to %d, which is not in the table; dropped", kFile, i,
                                 t.targetIndex);
                    continue;
                }
                // Moves survivors down over the gaps, in file order: with the second of three
                // dropped, the third goes to slot 1 and the count becomes 2. When nothing was
                // dropped yet the entry stays, as it would be moved onto itself.
                if (kept != k) b.transitions[list][size_t(kept)] = std::move(t);
                ++kept;
            }
            b.transitionCount[list] = kept;
        }
        b.parent = b.parentIndex == -1 ? nullptr : GetBehavior(b.parentIndex);
        if (b.parentIndex != -1 && !b.parent)
            kzf::Println("%s: behaviour %d: parent %d is not in the table; no parent", kFile, i, b.parentIndex);
    }
    // A parent chain that loops would never end a check or an action chain: the link that closes
    // the loop is cut. Each behaviour is walked once (0 unseen, 1 on the walk, 2 done).
    std::vector<uint8_t> mark(size_t(count_), 0);
    // With parents 0 to 1, 1 to 2 and 2 to 0, the walk from 0 marks all three 1, finds at 2 that
    // parent 0 is still marked 1, and cuts that link.
    for (int32_t i = 0; i < count_; ++i) {
        Behavior* b = &behaviors_[size_t(i)];
        while (b && mark[size_t(b - behaviors_.get())] == 0) {
            mark[size_t(b - behaviors_.get())] = 1;
            Behavior* p = b->parent;
            if (p && mark[size_t(p - behaviors_.get())] == 1) {
                kzf::Println("%s: behaviour %d: its parents loop back to it; parent %d dropped", kFile,
                             int32_t(b - behaviors_.get()), b->parentIndex);
                b->parent = nullptr;
                p = nullptr;
            }
            b = p;
        }
        // Ends the walk by turning its 1s into 2s. Left at 1, a later behaviour whose parent lies
        // on this finished chain would be taken for a loop and lose its parent.
        for (b = &behaviors_[size_t(i)]; b && mark[size_t(b - behaviors_.get())] == 1; b = b->parent)
            mark[size_t(b - behaviors_.get())] = 2;
    }
}

// Does nothing before Load. Each script pointer is assigned anew, null included, so a repeated
// call replaces the earlier bindings.
void BehaviorManager::ResolveScripts() {
    if (!instance_) return;
    for (int32_t i = 0; i < instance_->count_; ++i) {
        Behavior& b = instance_->behaviors_[size_t(i)];
        b.enterScript = aiScript(b.enterIndex);
        b.updateScript = aiScript(b.updateIndex);
        b.exitScript = aiScript(b.exitIndex);
        for (int list = 0; list < Behavior::kLists; ++list)
            for (int32_t k = 0; k < b.transitionCount[list]; ++k) {
                BehaviorTransition& t = b.transitions[list][size_t(k)];
                t.action = aiScript(t.actionIndex);
            }
    }
}

Behavior* BehaviorManager::GetBehavior(int32_t index) {
    if (!instance_ || !instance_->behaviors_ || index < 0 || index >= instance_->count_) return nullptr;
    return &instance_->behaviors_[size_t(index)];
}

void BehaviorManager::Destroy() {
    delete instance_;
    instance_ = nullptr;
    // These point into the array that was deleted with the manager, so they have to be nulled
    // along with it.
    playerBehavior = dieBehavior = shutdownBehavior = characterBehavior = nullptr;
}
