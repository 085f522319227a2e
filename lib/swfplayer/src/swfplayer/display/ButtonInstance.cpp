/*
 * Runs a placed button: builds a child character for each resolvable record, shows those that
 * belong to the current state, and turns mouse and key events into action blocks run in the parent
 * clip. The constructor keeps children_ and the definition's records index for index, and shownNow
 * relies on that to choose what advance, display and getBounds work on. Mouse events reach
 * callEventHandler, which sets state_ before running the matching actions. Hit testing ignores
 * state_ and looks at the hit-test records alone.
 */
#include "swfplayer/display/ButtonInstance.h"

#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/ButtonDefinition.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/EventRecord.h"

#include <algorithm>
#include <cfloat>

namespace swfplayer {

namespace {

// The player's key code of a key condition code below 32 (0: never matches).
int32_t keyOfCondition(int32_t code) {
    // Codes without a case, such as 7 or 9 to 12, give 0, which callEventHandler passes over.
    switch (code) {
    case 1: return 37;   // left
    case 2: return 39;   // right
    case 3: return 36;   // home
    case 4: return 35;   // end
    case 5: return 45;   // insert
    case 6: return 46;   // delete
    case 8: return 8;    // backspace
    case 13: return 13;  // enter
    case 14: return 38;  // up
    case 15: return 40;  // down
    case 16: return 34;  // page up (the Key class numbers page up 34 and page down 33)
    case 17: return 33;  // page down
    case 18: return 9;   // tab
    default: return 0;
    }
}

} // namespace

ButtonInstance::ButtonInstance(SwfPlayer* player, ButtonDefinition* definition, DisplayCharacter* parent, int32_t id)
    : DisplayCharacter(player, parent, id, kButtonInstanceClass), definition_(definition) {
    needsAdvance = true;
    if (!definition) return;
    // One slot per record, filled or not, so that index i means the same record in children_ and
    // in definition->records.
    children_.resize(definition->records.size());
    MovieDefinitionSub* movie = getMovieDefinition();
    if (movie && !movie->isA(DEF_MOVIE)) movie = nullptr;
    for (int32_t i = 0; i < definition->records.size(); ++i) {
        // The record is a reference into the shared definition: a character resolved here stays
        // resolved for later instances, which then skip the lookup.
        ButtonRecord& record = definition->records[i];
        if (!record.character && movie) record.character = movie->getCharacterDef(record.characterId);
        // A record whose character is unknown gets no child and is passed over wherever
        // children are used.
        if (!record.character) continue;
        // The child gets the button's own id, not the record's characterId.
        SwfPtr<DisplayCharacter> child(record.character->createCharacterInstance(this, id));
        if (!child) continue;
        child->setMatrix(record.matrix);
        child->setColorTransform(record.cxform);
        children_[i] = child;
    }
}

ButtonInstance::~ButtonInstance() {
    children_.resize(0);
    definition_.reset();
}

// An index outside the records, or a missing definition, counts as not shown.
bool ButtonInstance::shownNow(int32_t i) const {
    if (!definition_ || !definition_->records.inRange(i)) return false;
    const ButtonRecord& record = definition_->records[i];
    switch (state_) {
    case STATE_UP: return record.up;
    case STATE_DOWN: return record.down;
    case STATE_OVER: return record.over;
    default: return false;
    }
}

// Returns true when at least one action block ran. A mouse event changes state_ even if no block
// matches it, while a button without a parent or definition keeps its state and answers false.
bool ButtonInstance::callEventHandler(const EventRecord& event) {
    DisplayCharacter* parent = getParent();
    if (!parent || !definition_) return false;
    // The actions can take this button off its parent or release the parent, so all three objects
    // are held until the loops below are done.
    SwfPtr<ButtonInstance> hold(this);
    SwfPtr<DisplayCharacter> holdParent(parent);
    SwfPtr<ButtonDefinition> definition(definition_);
    bool handed = false;
    if (event.id == EVENT_KEY_PRESS) {
        for (ButtonAction* action : definition->actions) {
            if (!action) continue;
            // Bits 9 to 15 of the condition hold the key. A condition of 0x0200 gives k = 1, which
            // keyOfCondition turns into 37, the left key; 0x8200 gives 65, which is compared as it
            // is. Zero means the block has no key condition.
            const int32_t k = (action->condition >> 9) & 0x7F;
            if (k == 0) continue;
            const int32_t key = k <= 31 ? keyOfCondition(k) : k;
            if (key == 0 || event.keyCode != key) continue;
            // A key event that carries arguments runs no key action.
            if (event.args && !event.args->empty()) continue;
            parent->executeActions(action->actions);
            handed = true;
        }
        return handed;
    }
    // state_ is set before the actions run, so a script that leads back to this button meets the
    // new state.
    int32_t bit = 0;
    switch (event.id) {
    case EVENT_PRESS: state_ = STATE_DOWN; bit = BUTTON_PRESS; break;
    case EVENT_DRAG_OVER: state_ = STATE_DOWN; bit = BUTTON_DRAG_OVER; break;
    case EVENT_RELEASE: state_ = STATE_OVER; bit = BUTTON_RELEASE; break;
    case EVENT_ROLL_OVER: state_ = STATE_OVER; bit = BUTTON_ROLL_OVER; break;
    case EVENT_DRAG_OUT: state_ = STATE_OVER; bit = BUTTON_DRAG_OUT; break;
    case EVENT_RELEASE_OUTSIDE: state_ = STATE_UP; bit = BUTTON_RELEASE_OUTSIDE; break;
    case EVENT_ROLL_OUT: state_ = STATE_UP; bit = BUTTON_ROLL_OUT; break;
    default: return false;
    }
    // No sound is started: this system has no sound handler for button sounds.
    for (ButtonAction* action : definition->actions) {
        // The condition is a mask: a block with several bits set runs for each of those
        // transitions.
        if (!action || !(action->condition & bit)) continue;
        parent->executeActions(action->actions);
        handed = true;
    }
    return handed;
}

RootMovie* ButtonInstance::getRootMovie() {
    DisplayCharacter* parent = getParent();
    return parent ? parent->getRootMovie() : nullptr;
}

void ButtonInstance::advance(float seconds) {
    // Called for its effect: it brings dirty world matrices up to date before the children
    // advance.
    getWorldMatrix();
    for (int32_t i = 0; i < children_.size(); ++i) {
        DisplayCharacter* child = children_[i].get();
        if (!child) continue;
        // Children of the other states stand still; they are only marked.
        if (shownNow(i)) child->advance(seconds);
        else child->mark();
    }
}

// The point comes in the parent's coordinates and is taken first into the button's space, then
// into each record's. With plain offsets of 200 for the button and 100 for the record, x = 350
// becomes 150 and then 50. A hit answers the button itself, not a child.
DisplayCharacter* ButtonInstance::findMouseEntity(float x, float y) {
    if (!visible || !definition_) return nullptr;
    SwfMatrix inverse;
    inverse.setInverse(matrix());
    float px = 0, py = 0;
    inverse.transformPoint(x, y, &px, &py);
    for (const ButtonRecord& record : definition_->records) {
        if (!record.hitTest || record.characterId < 0 || !record.character) continue;
        SwfMatrix recordInverse;
        recordInverse.setInverse(record.matrix);
        float qx = 0, qy = 0;
        recordInverse.transformPoint(px, py, &qx, &qy);
        if (record.character->pointTestLocal(qx, qy)) return this;
    }
    return nullptr;
}

void ButtonInstance::getMouseState(int32_t* x, int32_t* y, int32_t* buttons) {
    DisplayCharacter::getMouseState(x, y, buttons);
}

// Goes to the children of all states, shown or not.
void ButtonInstance::executeFrameTags(int32_t frame, bool stateOnly) {
    for (SwfPtr<DisplayCharacter>& child : children_)
        if (child) child->executeFrameTags(frame, stateOnly);
}

void ButtonInstance::display() {
    if (!visible) return;
    // The display callback is foreign code that may drop the last other reference to the button.
    SwfPtr<ButtonInstance> hold(this);
    for (int32_t i = 0; i < children_.size(); ++i)
        if (children_[i] && shownNow(i)) children_[i]->display();
    runDisplayCallback();
}

void ButtonInstance::getBounds(SwfRect* rect) {
    if (!rect || !definition_ || definition_->records.empty()) return;
    // Starts inside out so that the first shown child sets all four sides: 0 to 100 joined with 50
    // to 300 gives 0 to 300. With no child shown the rectangle stays inside out, which getWidth
    // and getHeight turn into 0.
    rect->xmin = rect->ymin = FLT_MAX;
    rect->xmax = rect->ymax = -FLT_MAX;
    for (int32_t i = 0; i < children_.size(); ++i) {
        if (!children_[i] || !shownNow(i)) continue;
        SwfRect r;
        children_[i]->getBounds(&r);
        matrix().transformRect(&r);
        rect->xmin = std::min(rect->xmin, r.xmin);
        rect->ymin = std::min(rect->ymin, r.ymin);
        rect->xmax = std::max(rect->xmax, r.xmax);
        rect->ymax = std::max(rect->ymax, r.ymax);
    }
}

CharacterDefinition* ButtonInstance::getDefinition() {
    return definition_.get();
}

DisplayCharacter* ButtonInstance::getRootClip() {
    DisplayCharacter* parent = getParent();
    return parent ? parent->getRootClip() : this;
}

bool ButtonInstance::wantsKeyEvents() {
    if (!definition_) return false;
    // The shifted byte holds the key in its upper seven bits, so 2 or more means a key code other
    // than 0; bit 8 alone gives 1 and does not count.
    for (const ButtonAction* action : definition_->actions)
        if (action && uint8_t(action->condition >> 8) >= 2) return true;
    return false;
}

void ButtonInstance::mark() {
    SwfPlayer* player = getPlayer();
    // A button that has already reached the player's generation returns at once, so repeated
    // visits in one pass cost nothing.
    if (!player || getGeneration() >= player->getGeneration()) return;
    DisplayCharacter::mark();
    const int32_t current = player->getGeneration();
    for (SwfPtr<DisplayCharacter>& child : children_)
        if (child && child->getGeneration() < current) child->mark();
}

} // namespace swfplayer
