/*
 * Loads an XML sound pack into tables indexed by uid and answers queries about its sounds, groups,
 * banks and events. Load reads the file into memory, then LoadText parses it and fills the tables
 * section by section. A record counts as present only when its stored uid equals its index, which
 * lets the numbering have gaps. Queries hand out pointers into the tables, and these end with the
 * next load. Choosing a sound for an event also changes state: it advances a cursor or moves uids
 * between the pool and the recent answers.
 */
#include "sonra/events/SoundPack.h"

#include "sonra/io/SonraFileSystem.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace sonra {

namespace {

// The leading decimal integer of a text, as "%d" reads it (saturated to the int32 range).
bool ParseInt(const char* text, int32_t* out) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // Nothing is written on failure, here and in ParseFloat, so a field keeps its default when the
    // attribute is absent or holds no number.
    if (end == text) return false;
    *out = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

bool ParseFloat(const char* text, float* out) {
    if (!text) return false;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    *out = float(v);
    return true;
}

bool IntAttribute(const TiXmlElement* e, const char* name, int32_t* out) {
    return ParseInt(e->Attribute(name), out);
}

// A text attribute, "" when absent.
std::string TextAttribute(const TiXmlElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? std::string(v) : std::string();
}

// The integer a token starts with, 0 when it starts with none (as the C library's atoi, without
// its overflow).
int32_t TokenInt(const std::string& token) {
    int32_t v = 0;
    ParseInt(token.c_str(), &v);
    return v;
}

// Runs of separators count as one and no empty tokens are made: "1, 2,,3" split at blanks and
// commas gives 1, 2 and 3.
std::vector<std::string> Split(const char* text, const char* separators) {
    std::vector<std::string> tokens;
    if (!text) return tokens;
    const char* p = text;
    while (*p) {
        p += std::strspn(p, separators);
        size_t n = std::strcspn(p, separators);
        if (n) tokens.emplace_back(p, n);
        p += n;
    }
    return tokens;
}

// "customparam" with "customparamqty": one copy of the text cut at the first count - 1 ";".
// A count above the parts the text holds is cut down to them, so that every part is real text.
void ReadCustom(const TiXmlElement* e, CustomParams* out, const char* what, int32_t uid) {
    const char* text = e->Attribute("customparam");
    if (!text) return;
    int32_t count = 0;
    IntAttribute(e, "customparamqty", &count);
    out->count = count;
    if (count < 1) return;
    const int32_t available = int32_t(std::count(text, text + std::strlen(text), ';')) + 1;
    if (count > available) {
        Log("SoundPack: %s %d names %d custom parameters but holds %d", what, uid, count, available);
        count = out->count = available;
    }
    // The parts will point into this string, so a filled record must not be moved, copied or given
    // new text unless its parts are rebuilt. The readers size their table before they fill
    // records, which keeps the pointers good.
    out->text = text;
    out->parts.reserve(size_t(count));
    char* p = out->text.data();
    out->parts.push_back(p);
    // Cuts one separator fewer than there are parts, so the last part keeps any further ";":
    // "a;b;c" with a count of 2 gives "a" and "b;c". The cap above ensures that strchr finds each
    // one.
    for (int32_t i = 1; i < count; ++i) {
        p = std::strchr(p, ';');
        *p++ = '\0';
        out->parts.push_back(p);
    }
}

// The size attribute of a collection, checked against what a document of this length can mean:
// false (a log line) when it is missing, negative or larger than the document.
bool CollectionSize(const TiXmlElement* e, const char* name, size_t limit, int32_t* size) {
    if (!e) {
        Log("SoundPack: no %s element", name);
        return false;
    }
    if (!IntAttribute(e, "size", size) || *size < 0 || size_t(*size) > limit) {
        Log("SoundPack: %s has no usable size (\"%s\")", name, e->Attribute("size") ? e->Attribute("size") : "");
        return false;
    }
    return true;
}

// The uid of a collection's element: false (a log line) when it is missing or outside the table.
bool ElementUid(const TiXmlElement* e, const char* what, size_t count, int32_t* uid) {
    if (!IntAttribute(e, "uid", uid)) {
        Log("SoundPack: a %s element without uid is skipped", what);
        return false;
    }
    if (*uid < 0 || size_t(*uid) >= count) {
        Log("SoundPack: %s uid %d is outside its table of %zu, skipped", what, *uid, count);
        return false;
    }
    return true;
}

// PCM and ADPCM share one code, since the WAV header's format tag tells them apart when decoding.
// An unknown keyword keeps the current value.
int8_t FormatCode(const char* keyword, int8_t current) {
    if (!keyword) return current;
    if (!std::strcmp(keyword, "pcm") || !std::strcmp(keyword, "adpcm")) return kSoundFormatWav;
    if (!std::strcmp(keyword, "ogg")) return kSoundFormatOgg;
    if (!std::strcmp(keyword, "mpc8") || !std::strcmp(keyword, "mpc")) return kSoundFormatMpc;
    if (!std::strcmp(keyword, "srm")) return kSoundFormatMusic;
    if (!std::strcmp(keyword, "bcwav")) return kSoundFormatBcwav;
    return current;
}

// A gain or pitch factor other than 1 makes the sound vary; the flag is never cleared again.
void ReadFactor(const TiXmlElement* e, const char* name, float* field, bool* varies) {
    // Called for both ends of a range, so a minimum of 1 with a maximum of 1.2 still sets the
    // flag.
    if (ParseFloat(e->Attribute(name), field) && *field != 1.0f) *varies = true;
}

} // namespace

// The three overloads must give the same order, or a search by const char* could miss a key stored
// as std::string. Names equal but for case are neither less than the other and so count as one
// key.
bool SoundPack::CaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool SoundPack::CaseLess::operator()(const std::string& a, const char* b) const {
    return strcasecmp(a.c_str(), b) < 0;
}

bool SoundPack::CaseLess::operator()(const char* a, const std::string& b) const {
    return strcasecmp(a, b.c_str()) < 0;
}

const char* SoundPack::FormatExtension(int32_t format) {
    switch (format) {
    case kSoundFormatWav: return ".wav";
    case kSoundFormatOgg: return ".ogg";
    case kSoundFormatMpc: return ".mpc";
    case kSoundFormatMusic: return ".srm";
    case kSoundFormatBcwav: return ".bcwav";
    default: return "";
    }
}

// Ends the pointers that the getters have returned, including file names, labels and bus names.
// Both load functions start here, so a failed load leaves an empty pack and not the previous one.
void SoundPack::Clear() {
    sounds_.clear();
    groups_.clear();
    banks_.clear();
    events_.clear();
    labels_.clear();
    groupMasks_.clear();
}

bool SoundPack::Load(const char* fileName) {
    Clear();
    SonraFileSystem* fs = SonraFileSystem::GetInstance();
    if (!fs || !fileName) {
        Log("SoundPack: no file system to read %s", fileName ? fileName : "(null)");
        return false;
    }
    SonraFile* file = fs->Open(fileName, kModeReadBinary);
    if (!file) {
        Log("SoundPack: cannot open %s", fileName);
        return false;
    }
    long size = -1;
    if (file->Seek(0, kSeekEnd) == 0) size = file->Tell();
    // The upper bound keeps the length within the int32_t that Read is given.
    if (size < 0 || size >= INT32_MAX || file->Seek(0, kSeekSet) != 0) {
        Log("SoundPack: cannot size %s", fileName);
        fs->Close(file);
        return false;
    }
    char* text = static_cast<char*>(SonraAlloc(size_t(size) + 1));
    if (!text) {
        Log("SoundPack: no memory for %ld bytes of %s", size, fileName);
        fs->Close(file);
        return false;
    }
    // Asks for one item of size bytes, so the result is 1 only when everything arrived. An empty
    // file has nothing to read and skips the call.
    const bool whole = size == 0 || file->Read(text, int32_t(size), 1) == 1;
    fs->Close(file);
    if (!whole) {
        Log("SoundPack: short read of %s", fileName);
        SonraFree(text);
        return false;
    }
    text[size] = '\0';
    bool ok = LoadText(text, size_t(size));
    SonraFree(text);
    return ok;
}

// The text must be terminated, as the parser is given no length; length serves only as the limit
// for collection sizes. The result is true once a soundpack root is found: a sized collection that
// is missing or has a bad size is logged and stays empty while the others still load. A sound's
// reference to its group is not checked here but when a query follows it.
bool SoundPack::LoadText(const char* text, size_t length) {
    Clear();
    if (!text) return false;
    TiXmlDocument doc;
    doc.Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
    if (doc.Error()) {
        Log("SoundPack: not well-formed XML (%s, row %d column %d)", doc.ErrorDesc(), doc.ErrorRow(), doc.ErrorCol());
        return false;
    }
    const TiXmlElement* root = doc.FirstChildElement("soundpack");
    if (!root) {
        Log("SoundPack: no soundpack element");
        return false;
    }
    // A collection's size can mean no more records than the document has bytes: memory stays in
    // proportion to the input.
    ReadSounds(root, length);
    ReadGroups(root, length);
    ReadGroupMasks(root);
    ReadBanks(root, length);
    ReadEvents(root, length);
    return true;
}

bool SoundPack::ReadSounds(const TiXmlElement* root, size_t limit) {
    const TiXmlElement* sounds = root->FirstChildElement("sounds");
    int32_t size = 0;
    if (!CollectionSize(sounds, "sounds", limit, &size)) return false;
    sounds_.resize(size_t(size));
    for (const TiXmlElement* e = sounds->FirstChildElement("sound"); e; e = e->NextSiblingElement()) {
        int32_t uid = 0;
        if (!ElementUid(e, "sound", sounds_.size(), &uid)) continue;
        SoundDesc& s = sounds_[size_t(uid)];
        s.uid = uid;
        int32_t v = 0;
        if (IntAttribute(e, "bank", &v)) s.bank = int8_t(v);
        if (IntAttribute(e, "group", &v)) s.group = int8_t(v);
        IntAttribute(e, "priority", &s.priority);
        // Only a leading lowercase y turns looping on. Other text turns it off, and a missing
        // attribute keeps the default.
        if (const char* loop = e->Attribute("loop")) s.loop = loop[0] == 'y';
        s.label = TextAttribute(e, "label");
        s.format = FormatCode(e->Attribute("format"), s.format);
        if (const char* flags = e->Attribute("loadingflags")) {
            if (!std::strcmp(flags, "none")) s.loadingFlags = 0;
            else if (!std::strcmp(flags, "load to ram")) s.loadingFlags = 1;
            else if (!std::strcmp(flags, "load and decode")) s.loadingFlags = 2;
        }
        // Relies on the label and format read above: label "door" with format ogg and no filename
        // gives "door.ogg". With neither a filename nor a known format no name is made up.
        if (const char* name = e->Attribute("filename")) {
            s.fileName = name;
            s.hasFileName = true;
        } else if (s.format != kSoundFormatNone) {
            s.fileName = s.label + FormatExtension(s.format);
            s.hasFileName = true;
        }
        ParseFloat(e->Attribute("refdistance"), &s.refDistance);
        ParseFloat(e->Attribute("maxdistance"), &s.maxDistance);
        ParseFloat(e->Attribute("rolloff"), &s.rolloff);
        ParseFloat(e->Attribute("basegain"), &s.baseGain);
        ReadFactor(e, "mingainmod", &s.minGainMod, &s.gainVaries);
        ReadFactor(e, "maxgainmod", &s.maxGainMod, &s.gainVaries);
        ParseFloat(e->Attribute("basepitch"), &s.basePitch);
        ReadFactor(e, "minpitchmod", &s.minPitchMod, &s.pitchVaries);
        ReadFactor(e, "maxpitchmod", &s.maxPitchMod, &s.pitchVaries);
        ReadCustom(e, &s.custom, "sound", uid);
        // The later of two labels equal but for case wins.
        labels_[s.label] = uid;
    }
    return true;
}

bool SoundPack::ReadGroups(const TiXmlElement* root, size_t limit) {
    const TiXmlElement* groups = root->FirstChildElement("groups");
    int32_t size = 0;
    if (!CollectionSize(groups, "groups", limit, &size)) return false;
    // One slot more than the stated size, so numbering from 0 and from 1 both fit: size 3 accepts
    // uids 0 to 3. Banks do the same, while sounds and events stop at size - 1.
    groups_.resize(size_t(size) + 1);
    for (const TiXmlElement* e = groups->FirstChildElement("group"); e; e = e->NextSiblingElement()) {
        int32_t uid = 0;
        if (!ElementUid(e, "group", groups_.size(), &uid)) continue;
        GroupDesc& g = groups_[size_t(uid)];
        g.uid = uid;
        if (const char* pos = e->Attribute("pos3d")) g.positionMode = pos[0] == 'y' ? 1 : pos[0] == 'r' ? 2 : 0;
        if (const char* bus = e->Attribute("bus")) g.bus = bus;
        if (const char* name = e->Attribute("name")) g.name = name;
    }
    return true;
}

void SoundPack::ReadGroupMasks(const TiXmlElement* root) {
    const TiXmlElement* masks = root->FirstChildElement("groupmasks");
    // This section is optional, so its absence is not logged.
    if (!masks) return;
    for (const TiXmlElement* e = masks->FirstChildElement("groupmask"); e; e = e->NextSiblingElement()) {
        const char* label = e->Attribute("label");
        int32_t mask = 0;
        // Read as a signed decimal and then reinterpreted, so "-1" sets all 32 bits. An entry
        // without a label or a number is passed over.
        if (label && IntAttribute(e, "mask", &mask)) groupMasks_[label] = uint32_t(mask);
    }
}

bool SoundPack::ReadBanks(const TiXmlElement* root, size_t limit) {
    const TiXmlElement* banks = root->FirstChildElement("banks");
    int32_t size = 0;
    if (!CollectionSize(banks, "banks", limit, &size)) return false;
    banks_.resize(size_t(size) + 1);
    for (const TiXmlElement* e = banks->FirstChildElement("bank"); e; e = e->NextSiblingElement()) {
        int32_t uid = 0;
        if (!ElementUid(e, "bank", banks_.size(), &uid)) continue;
        BankDesc& b = banks_[size_t(uid)];
        b.uid = uid;
        IntAttribute(e, "maxplaybacks", &b.maxPlaybacks);
        IntAttribute(e, "threshold", &b.threshold);
        b.name = TextAttribute(e, "name");
        if (const char* behaviour = e->Attribute("behaviour")) {
            if (!std::strcmp(behaviour, "steal oldest")) b.behaviour = 0;
            else if (!std::strcmp(behaviour, "steal lowest priority")) b.behaviour = 1;
            else if (!std::strcmp(behaviour, "steal low. prio. or old. same prio")) b.behaviour = 2;
        }
    }
    return true;
}

bool SoundPack::ReadEvents(const TiXmlElement* root, size_t limit) {
    const TiXmlElement* events = root->FirstChildElement("events");
    int32_t size = 0;
    if (!CollectionSize(events, "events", limit, &size)) return false;
    events_.resize(size_t(size));
    for (const TiXmlElement* e = events->FirstChildElement("event"); e; e = e->NextSiblingElement()) {
        int32_t uid = 0;
        if (!ElementUid(e, "event", events_.size(), &uid)) continue;
        EventDesc& ev = events_[size_t(uid)];
        ev.uid = uid;
        ev.label = TextAttribute(e, "label");
        if (const char* type = e->Attribute("type")) {
            if (!std::strcmp(type, "random")) ev.type = kEventRandom;
            else if (!std::strcmp(type, "playlist")) ev.type = kEventPlaylist;
            else if (!std::strcmp(type, "pl_random")) ev.type = kEventPlaylistRandom;
        }
        // The cursor and history are 16-bit: a pool stays within their range.
        for (const std::string& token : Split(e->Attribute("value"), " \t\r\n,")) {
            if (ev.pool.size() >= size_t(INT16_MAX)) {
                Log("SoundPack: event %d lists more than %d sounds; the rest are dropped", uid, INT16_MAX);
                break;
            }
            ev.pool.push_back(TokenInt(token));
        }
        // The first number is the history, the second the probability in percent: "2;75" holds two
        // answers back and plays about three times out of four. The history is capped by the pool
        // size, so the pool has to be read first.
        std::vector<std::string> params = Split(e->Attribute("params"), " \t\r\n;");
        if (params.size() >= 1)
            ev.history = int16_t(std::clamp<int32_t>(TokenInt(params[0]), INT16_MIN, int32_t(ev.pool.size())));
        if (params.size() >= 2) ev.probability = int16_t(std::clamp<int32_t>(TokenInt(params[1]), INT16_MIN, 100));
        ReadCustom(e, &ev.custom, "event", uid);
        // This type starts at a random entry and then runs in order; the draw is made once, at
        // load. The others start one past the end, which SelectEventSoundAt wraps to 0, so a plain
        // playlist begins with its first sound.
        if (ev.type == kEventPlaylistRandom)
            ev.cursor = ev.pool.empty() ? 0 : int16_t(std::rand() % int(ev.pool.size()));
        else
            ev.cursor = int16_t(ev.pool.size());
    }
    return true;
}

// The -1 for an unknown label is also a uid that the getters refuse, so the callers here pass the
// result on unchecked.
int32_t SoundPack::LabelUid(const char* label) const {
    if (!label) return -1;
    auto it = labels_.find(label);
    return it == labels_.end() ? -1 : it->second;
}

const SoundDesc* SoundPack::GetSoundDesc(int32_t uid) const {
    // The range test has to come first, because the uid comparison, which rejects slots that no
    // element filled, reads the slot.
    if (uid < 0 || size_t(uid) >= sounds_.size() || sounds_[size_t(uid)].uid != uid) return nullptr;
    return &sounds_[size_t(uid)];
}

const GroupDesc* SoundPack::GetGroupDesc(int32_t uid) const {
    if (uid < 0 || size_t(uid) >= groups_.size() || groups_[size_t(uid)].uid != uid) return nullptr;
    return &groups_[size_t(uid)];
}

const BankDesc* SoundPack::GetBankDesc(int32_t uid) const {
    if (uid < 0 || size_t(uid) >= banks_.size() || banks_[size_t(uid)].uid != uid) return nullptr;
    return &banks_[size_t(uid)];
}

const EventDesc* SoundPack::GetEventDesc(int32_t uid) const {
    if (uid < 0 || size_t(uid) >= events_.size() || events_[size_t(uid)].uid != uid) return nullptr;
    return &events_[size_t(uid)];
}

// Unlike sound labels, bank names are compared with case. The lowest uid wins when two banks share
// a name, and slots that no element filled are passed over.
int32_t SoundPack::FindBank(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < banks_.size(); ++i)
        if (GetBankDesc(int32_t(i)) && banks_[i].name == name) return int32_t(i);
    return -1;
}

// Each output may be null, and none is written when the bank is unknown.
bool SoundPack::GetBank(int32_t uid, int32_t* threshold, int32_t* maxPlaybacks, int32_t* behaviour) const {
    const BankDesc* b = GetBankDesc(uid);
    if (!b) return false;
    if (threshold) *threshold = b->threshold;
    if (maxPlaybacks) *maxPlaybacks = b->maxPlaybacks;
    if (behaviour) *behaviour = b->behaviour;
    return true;
}

int32_t SoundPack::FindGroup(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < groups_.size(); ++i)
        if (GetGroupDesc(int32_t(i)) && groups_[i].name == name) return int32_t(i);
    return -1;
}

bool SoundPack::GetGroupMask(const char* label, uint32_t* mask) const {
    // The end iterator stands for a null label as well as an unknown one; both write 0 to the mask
    // and return false.
    auto it = label ? groupMasks_.find(label) : groupMasks_.end();
    if (mask) *mask = it == groupMasks_.end() ? 0 : it->second;
    return it != groupMasks_.end();
}

bool SoundPack::GetSoundDataByLabel(const char* label, int32_t* uid, const char** fileName, int32_t* format,
                                    int32_t* group, int32_t* bank, int32_t* loadingFlags) const {
    const int32_t found = LabelUid(label);
    // Written even on failure, as -1, unlike the other outputs.
    if (uid) *uid = found;
    return GetSoundData(found, fileName, format, group, bank, loadingFlags);
}

bool SoundPack::GetSoundData(int32_t uid, const char** fileName, int32_t* format, int32_t* group, int32_t* bank,
                             int32_t* loadingFlags) const {
    const SoundDesc* s = GetSoundDesc(uid);
    if (!s) return false;
    // A null name tells the caller that the sound has no file name at all.
    if (fileName) *fileName = s->hasFileName ? s->fileName.c_str() : nullptr;
    if (format) *format = s->format;
    if (group) *group = s->group;
    if (bank) *bank = s->bank;
    if (loadingFlags) *loadingFlags = s->loadingFlags;
    return true;
}

bool SoundPack::GetSoundPlay(const char* label, int32_t* uid, int32_t* priority, int32_t* group, bool* loop,
                             int32_t* positionMode, const char** bus) const {
    const int32_t found = LabelUid(label);
    if (uid) *uid = found;
    const SoundDesc* s = GetSoundDesc(found);
    if (!s) return false;
    // Position mode and bus live in the group, so a sound whose group is unknown fails here. The
    // uid has already been written by then.
    const GroupDesc* g = GetGroupDesc(s->group);
    if (!g) return false;
    if (priority) *priority = s->priority;
    if (group) *group = s->group;
    if (loop) *loop = s->loop;
    if (positionMode) *positionMode = g->positionMode;
    if (bus) *bus = g->bus.c_str();
    return true;
}

bool SoundPack::GetSoundParamsByLabel(const char* label, SoundParams* out) const {
    return GetSoundParams(LabelUid(label), out);
}

// Fails like GetSoundPlay when the group is unknown. The strings and the custom array still belong
// to the pack; the caller only borrows them.
bool SoundPack::GetSoundParams(int32_t uid, SoundParams* out) const {
    const SoundDesc* s = GetSoundDesc(uid);
    if (!s) return false;
    const GroupDesc* g = GetGroupDesc(s->group);
    if (!g || !out) return false;
    out->uid = s->uid;
    out->label = s->label.c_str();
    out->priority = s->priority;
    out->group = s->group;
    out->loop = s->loop;
    out->positionMode = g->positionMode;
    out->bus = g->bus.c_str();
    out->refDistance = s->refDistance;
    out->maxDistance = s->maxDistance;
    out->rolloff = s->rolloff;
    out->baseGain = s->baseGain;
    out->minGainMod = s->minGainMod;
    out->maxGainMod = s->maxGainMod;
    out->gainVaries = s->gainVaries;
    out->basePitch = s->basePitch;
    out->minPitchMod = s->minPitchMod;
    out->maxPitchMod = s->maxPitchMod;
    out->pitchVaries = s->pitchVaries;
    // Counts the parts actually cut, so it matches the array below even when custom.count is
    // negative.
    out->customCount = int32_t(s->custom.parts.size());
    out->custom = s->custom.parts.empty() ? nullptr : s->custom.parts.data();
    return true;
}

bool SoundPack::SelectEventSound(const char* label, int32_t* soundUid) {
    int32_t index = -1;
    // The first match in uid order wins, whereas for sounds the last label read does. A null label
    // skips the loop and goes on as index -1, which is refused.
    for (size_t i = 0; label && i < events_.size(); ++i) {
        if (GetEventDesc(int32_t(i)) && strcasecmp(events_[i].label.c_str(), label) == 0) {
            index = int32_t(i);
            break;
        }
    }
    return SelectEventSoundAt(index, soundUid);
}

// False means there is no such event or it has nothing to choose from. True with a uid of -1 means
// the event exists but stays silent this time. The call changes the event, so calls on one pack
// must not overlap.
bool SoundPack::SelectEventSoundAt(int32_t index, int32_t* soundUid) {
    if (index < 0 || size_t(index) >= events_.size()) return false;
    EventDesc& ev = events_[size_t(index)];
    if (ev.uid != index || ev.pool.empty()) return false;
    // The draw is 0 to 99, so a probability of 100 plays each time and 0 or less never does. A
    // silent turn leaves the cursor and the pool as they were.
    if (std::rand() % 100 >= ev.probability) {
        if (soundUid) *soundUid = -1;
        return true;
    }
    const int32_t poolSize = int32_t(ev.pool.size());
    switch (ev.type) {
    case kEventPlaylist:
    case kEventPlaylistRandom:
        // Wrapping before use lets the cursor rest at the pool's size between calls.
        if (ev.cursor < 0 || ev.cursor >= poolSize) ev.cursor = 0;
        if (soundUid) *soundUid = ev.pool[size_t(ev.cursor)];
        ++ev.cursor;
        return true;
    case kEventRandom: {
        const size_t i = size_t(std::rand() % poolSize);
        const int32_t answer = ev.pool[i];
        if (soundUid) *soundUid = answer;
        ev.recent.push_back(answer);
        // Removes the entry by moving the last one into its place, as order does not matter to a
        // random draw. Pool and recent together hold the same uids before and after the call.
        ev.pool[i] = ev.pool.back();
        ev.pool.pop_back();
        // The last `history` answers stay out of the pool.
        if (ev.recent.size() > size_t(std::max<int16_t>(ev.history, 0)) || ev.pool.empty()) {
            // The oldest answer goes back. With pool 10, 11, 12 and history 1, drawing 10 leaves
            // 12, 11; drawing 12 next makes recent too long, so 10 returns and the pool is 11, 10.
            // The empty test covers a history as long as the pool, which would otherwise leave
            // nothing to draw.
            ev.pool.push_back(ev.recent.front());
            ev.recent.erase(ev.recent.begin());
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace sonra
