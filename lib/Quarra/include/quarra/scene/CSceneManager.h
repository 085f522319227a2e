#pragma once
// The scene: a root node under which everything hangs, the active camera, the culler, the node
// factories, the collision manager and a mesh cache. Once per frame the owner animates the
// scene and draws it: the culler lets every visible node register render entries into the
// lists of their passes, and the lists are sorted and drawn pass by pass. A game derives its
// own manager (replacing the destructor, drawAll and animate) on the operations below.
//
// Used from the frame thread only. Render entries hold plain node and material pointers: what
// registered must stay alive until its list is drawn or emptied, which is why nodes leave the
// scene through the deletion list, processed after drawing.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/io/IAttributeExchangingObject.h"
#include "quarra/scene/ISceneNodeRegistrar.h"
#include "quarra/scene/SRenderEntries.h"
#include "quarra/scene/SSceneNodeArray.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CCollisionManager;
class CGUIEnvironment;
class CMaterial;
class CMeshCache;
class ICameraSceneNode;
class ICuller;
class IFileSystem;
class IMesh;
class IPointerControl;
class IReadFile;
class ISceneNode;
class ISceneNodeAnimator;
class ISceneNodeFactory;
class IShadowReceiverTarget;
class IVideoDriver;
class IWriteFile;
class IXMLWriter;
class ISceneUserDataSerializer;
template <class char_type>
class IXMLReaderBase;
using IXMLReader = IXMLReaderBase<wchar_t>;

class CSceneManager : public ISceneNodeRegistrar, public virtual IAttributeExchangingObject, public virtual IRefCounted {
public:
    // Keeps (counted) what it is given; any of it may be null. A null mesh cache gets one over
    // the driver. Sets the driver's clear stencil to 127 and makes the root ("Scene Manager
    // Root", type "smgr"), the collision manager and the default node factory.
    CSceneManager(IVideoDriver* driver, IFileSystem* fileSystem, ICuller* culler, IPointerControl* pointerControl,
                  CMeshCache* meshCache, CGUIEnvironment* guiEnvironment);
    // Empties the deletion list first, then releases what it holds.
    ~CSceneManager() override;

    // --- virtual operations -------------------------------------------------------------------
    bool registerNodeForRendering(ISceneNode* node, intptr_t context, CMaterial* material, uint32_t data,
                                  uint32_t pass, const vector3d* position, int32_t layer) override;
    // "Name", "Id" (the root's) and "AmbientLight".
    void serializeAttributes(CAttributes* attributes) const override;
    // Reads them back, then resets the root's transformation, visibility, culling and debug bit.
    void deserializeAttributes(CAttributes* attributes) override;

    // Searches from `start` (null: the root).
    virtual RefPtr<ISceneNode> findNodeById(int32_t id, ISceneNode* start = nullptr);
    virtual RefPtr<ISceneNode> findNodeByUID(const char* uid, ISceneNode* start = nullptr);
    virtual RefPtr<ISceneNode> findNodeByName(const char* name, ISceneNode* start = nullptr);
    virtual RefPtr<ISceneNode> findNodeByType(uint32_t type, ISceneNode* start = nullptr);
    virtual uint32_t findNodesByType(uint32_t type, SSceneNodeArray& out, ISceneNode* start = nullptr);
    virtual int32_t reservedManagerQuery() const { return 0; }

    // Registration through the culler (only with an active camera); start null: the root.
    virtual void registerSceneNodes(const RefPtr<ISceneNode>& start);
    virtual void registerSceneNodeArray(const SSceneNodeArray& nodes);
    // Registration of every truly visible node of the subtree, without culling.
    virtual void registerSubtreeUnculled(ISceneNode* start);
    virtual void registerArrayUnculled(const SSceneNodeArray& nodes);

    virtual void drawAllArray(const SSceneNodeArray& nodes, bool skipRegistration, bool clearLists);
    virtual void drawAll(const RefPtr<ISceneNode>& start, bool skipRegistration, bool clearLists);
    virtual void drawInit(IVideoDriver* driver);
    virtual void setupCamera();
    virtual void renderLists(IVideoDriver* driver, bool clearLists);
    virtual void renderListsSecondary(IVideoDriver* driver);
    virtual void drawShadowReceivers();
    // timeMs -123456.0 means "the timer's time"; mode 1 runs the post-animation walk.
    virtual void animate(float timeMs, int32_t mode);
    // Removes every child of the root and lets go of the shadow receiver targets.
    virtual void clear();
    // Asks the factories, newest first; parent null means the root.
    virtual RefPtr<ISceneNode> addSceneNode(const char* typeName, ISceneNode* parent);
    // XML scene files: the root as "quarra_scene", every other node as "node" of its type name
    // (the factories asked newest first) holding its attributes, an empty "materials" element
    // when it has materials (and a driver is current), the serializer's "userData" and its
    // children. Debug objects and their subtrees are left out; subtrees deeper than
    // kMaxSceneFileDepth levels too, with one log line. False when the file cannot be made, did
    // not take everything or lacks such cut-off nodes.
    virtual bool saveScene(const char* fileName, ISceneUserDataSerializer* serializer);
    virtual bool saveScene(IWriteFile* file, ISceneUserDataSerializer* serializer);
    // Builds the file's nodes under the root through the factories (newest first), each
    // attached before its attributes are applied; unknown types are logged and left out with
    // their subtrees. False (logged) when the file does not open or is no XML.
    virtual bool loadScene(const char* fileName, ISceneUserDataSerializer* serializer);
    virtual bool loadScene(IReadFile* file, ISceneUserDataSerializer* serializer);
    // Writes the node and its subtree (the root as the scene); false when nodes were left out
    // at the depth limit.
    bool writeSceneNode(IXMLWriter* writer, ISceneNode* node, ISceneUserDataSerializer* serializer,
                        const char* fileName = nullptr);
    // Reads the element the reader stands on and everything inside it: "quarra_scene" without a
    // parent stands for the root, "node" under a parent makes a node; other elements make none
    // but are read through. Nesting is kept on a list, not on the call stack.
    void readSceneNode(IXMLReader* reader, ISceneNode* parent, ISceneUserDataSerializer* serializer);
    // Reads and drops the "attributes" elements up to the end of "materials".
    void readMaterials(IXMLReader* reader, ISceneNode* node);
    // Hands each "attributes" element up to the end of "userData" to the serializer.
    void readUserData(IXMLReader* reader, ISceneNode* node, ISceneUserDataSerializer* serializer);
    // The writer indents by depth: deeper subtrees would make files of billions of tabs.
    static constexpr size_t kMaxSceneFileDepth = 1000;

    // --- plain members -------------------------------------------------------------------------
    void setActiveCamera(ICameraSceneNode* camera);
    ICameraSceneNode* getActiveCamera() const { return ActiveCamera.get(); }
    // The entry being drawn and the one after it (null node after the last); data and layer
    // are written when the pointers are given.
    ISceneNode* getCurrentRenderEntry(uint32_t* data, int32_t* layer) const;
    ISceneNode* getNextRenderEntry(uint32_t* data, int32_t* layer) const;
    // The node of the entry being drawn while a list is drawn, null otherwise (what the video
    // driver samples irradiance for).
    ISceneNode* getDrawnNode() const { return DrawingList ? CurrentEntry.Node : nullptr; }
    // Run once (animateNode with no node) at the end of the next animate.
    void addPostAnimationObject(ISceneNodeAnimator* object);
    // Nodes removed from the scene after the next renderLists; while render lists are kept
    // (clearLists false) they stay alive until the lists are emptied.
    void addToDeletionQueue(ISceneNode* node);
    void clearDeletionList();
    RefPtr<IMesh> getMeshByName(const char* name) const;
    // Appends a target the shadow receivers are drawn into.
    void addShadowReceiverTarget(IShadowReceiverTarget* target);
    uint32_t getShadowReceiverTargetCount() const { return uint32_t(ShadowReceiverTargets.size()); }
    void addSceneNodeFactory(ISceneNodeFactory* factory);
    uint32_t getSceneNodeFactoryCount() const { return uint32_t(NodeFactories.size()); }
    ISceneNodeFactory* getSceneNodeFactory(uint32_t index) const;

    ISceneNode* getRootSceneNode() const { return Root.get(); }
    IVideoDriver* getVideoDriver() const { return Driver.get(); }
    IFileSystem* getFileSystem() const { return FileSystem.get(); }
    ICuller* getCuller() const { return Culler.get(); }
    IPointerControl* getPointerControl() const { return PointerControl.get(); }
    CGUIEnvironment* getGUIEnvironment() const { return GUIEnvironment.get(); }
    CMeshCache* getMeshCache() const { return MeshCache.get(); }
    CCollisionManager* getCollisionManager() const { return CollisionManager.get(); }
    // What node types call to register their entries (the manager itself).
    ISceneNodeRegistrar* getRegistrationTarget() const { return RegistrationTarget; }
    // The pass being drawn; ESNRP_NONE outside drawing.
    uint32_t getCurrentPass() const { return CurrentPass; }
    const vector3d& getCameraPosition() const { return CameraPosition; }
    const colorf& getAmbientLight() const { return AmbientLight; }
    void setAmbientLight(const colorf& ambient) { AmbientLight = ambient; }
    // While set, transparent registrations go to the solid list.
    void setTransparentAsSolid(bool asSolid) { TransparentAsSolid = asSolid; }
    bool getTransparentAsSolid() const { return TransparentAsSolid; }
    float getSceneTime() const { return TimeMs; }

    // Statistics: since the last drawInit (visited, tested, culled, animated, post-animated),
    // the animate calls, and the last delta.
    uint32_t getAnimateCallCount() const { return AnimateCalls; }
    float getLastDeltaMs() const { return LastDeltaMs; }
    uint32_t getVisitedCount() const { return VisitedCount; }
    uint32_t getTestedCount() const { return TestedCount; }
    uint32_t getCulledCount() const { return CulledCount; }
    uint32_t getAnimatedCount() const { return AnimatedCount; }
    uint32_t getPostAnimatedCount() const { return PostAnimatedCount; }

    // The lists as they stand (for node types and tools).
    const TRenderList<SRenderPair>& getCameraList() const { return CameraList; }
    const TRenderList<SLightEntry>& getLightList() const { return LightList; }
    const TRenderList<SRenderPair>& getSkyBoxList() const { return SkyBoxList; }
    const TRenderList<SSolidEntry>& getSolidList() const { return SolidList; }
    const TRenderList<SRenderPair>& getShadowVolumeList() const { return ShadowVolumeList; }
    const TRenderList<SRenderPair>& getShadowList() const { return ShadowList; }
    const TRenderList<SRenderPair>& getShadowReceiverList() const { return ShadowReceiverList; }
    const TRenderList<STransparentEntry>& getTransparentList() const { return TransparentList; }

    // The process-wide material of the stencil step after the shadow volumes (counted); while
    // there is none the step is skipped.
    static void setStencilShadowMaterial(CMaterial* material);
    static CMaterial* getStencilShadowMaterial();

protected:
    struct SCurrentEntry {
        ISceneNode* Node = nullptr;
        uint32_t Data = 0;
        int32_t Layer = 0;
    };

    // Draws one list as pass `pass` (render or renderSecondary), then empties it when asked.
    template <class List, class Layer>
    void drawList(List& list, uint32_t pass, bool secondary, bool clearList, Layer layerOf);
    void renderPasses(IVideoDriver* driver, bool clearLists, bool secondary);
    void setActiveCameraNoticed(ICameraSceneNode* camera);
    bool renderListsEmpty() const;
    // The node of a "node" or "quarra_scene" element (see readSceneNode), or null.
    RefPtr<ISceneNode> startSceneNode(IXMLReader* reader, ISceneNode* parent);

    RefPtr<ISceneNode> Root;
    IVideoDriver* CurrentDriver = nullptr;
    RefPtr<IVideoDriver> Driver;
    RefPtr<IFileSystem> FileSystem;
    // What the creator hands over: the GUI environment is only held, the pointer control goes
    // to the default node factory.
    RefPtr<CGUIEnvironment> GUIEnvironment;
    RefPtr<IPointerControl> PointerControl;
    RefPtr<CCollisionManager> CollisionManager;
    RefPtr<ICuller> Culler;
    ISceneNodeRegistrar* RegistrationTarget = nullptr;

    TRenderList<SRenderPair> ShadowReceiverList;
    TRenderList<SRenderPair> CameraList;
    TRenderList<SLightEntry> LightList;
    TRenderList<SRenderPair> ShadowVolumeList;
    TRenderList<SRenderPair> ShadowList;
    TRenderList<SRenderPair> SkyBoxList;
    TRenderList<SSolidEntry> SolidList;
    TRenderList<STransparentEntry> TransparentList;

    std::vector<RefPtr<IShadowReceiverTarget>> ShadowReceiverTargets;
    std::vector<RefPtr<ISceneNodeAnimator>> PostAnimationObjects;
    SCurrentEntry CurrentEntry;
    SCurrentEntry NextEntry;
    std::vector<RefPtr<ISceneNode>> DeletionList;
    // Deleted nodes that kept render lists still point at.
    std::vector<RefPtr<ISceneNode>> KeptAlive;
    std::vector<RefPtr<ISceneNodeFactory>> NodeFactories;
    RefPtr<ICameraSceneNode> ActiveCamera;
    vector3d CameraPosition;
    color ShadowColours[4];
    colorf AmbientLight{0, 0, 0, 0};
    RefPtr<CMeshCache> MeshCache;
    uint32_t CurrentPass = ESNRP_NONE;
    float TimeMs = 0;
    uint32_t AnimateCalls = 0;
    float LastDeltaMs = 0;
    uint32_t TestedCount = 0;
    uint32_t CulledCount = 0;
    uint32_t PostAnimatedCount = 0;
    uint32_t AnimatedCount = 0;
    uint32_t VisitedCount = 0;
    bool TransparentAsSolid = false;
    // The list being drawn holds its sentinel: the drawn-node source answers only then.
    bool DrawingList = false;
};

} // namespace quarra
