#include "engine/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/collider.h"
#include "engine/collision.h"
#include "engine/game_object.h"
#include "engine/physics_body.h"
#include "engine/rigid_body.h"
#include "engine/scene.h"

namespace engine {
namespace {

// A pair starts touching when its closest contact point is within this distance (Bullet keeps
// manifold points up to its breaking threshold, 0.02, before actual contact); it keeps touching
// while the manifold has any point. The gap between the two is the hysteresis that stops resting
// contacts from flickering into repeated begin events.
constexpr btScalar kBeginDistance = 0.005f;

using PairKey = std::pair<std::uint32_t, std::uint32_t>;

PairKey makeKey(std::uint32_t a, std::uint32_t b) {
  // Bullet may list two bodies in either order; sorting the ids makes (7, 3) and (3, 7) the same
  // key.
  return a < b ? PairKey{a, b} : PairKey{b, a};
}

// A set of contact pairs with constant-time look-up: open addressing over a power-of-two table,
// at most half full. A step asks it once or twice per contact manifold, so the contact pass stays
// linear in the number of manifolds. Body ids start at 1, so the packed key 0 marks a free slot.
class PairSet {
 public:
  void clear() {
    if (count_ > 0) {
      std::fill(slots_.begin(), slots_.end(), kFree);
      count_ = 0;
    }
  }

  bool contains(const PairKey& key) const {
    if (count_ == 0) {
      return false;
    }
    const std::uint64_t k = pack(key);
    for (std::size_t i = slotOf(k);; i = (i + 1) & mask_) {
      if (slots_[i] == k) {
        return true;
      }
      if (slots_[i] == kFree) {
        return false;
      }
    }
  }

  // False when the pair was already there.
  bool insert(const PairKey& key) {
    if ((count_ + 1) * 2 > slots_.size()) {
      grow();
    }
    return place(pack(key));
  }

  void assign(const std::vector<PairKey>& keys) {
    clear();
    for (const PairKey& k : keys) {
      insert(k);
    }
  }

 private:
  static constexpr std::uint64_t kFree = 0;

  static std::uint64_t pack(const PairKey& k) {
    return (static_cast<std::uint64_t>(k.first) << 32) | k.second;
  }

  std::size_t slotOf(std::uint64_t k) const {
    // Ids are small consecutive numbers: mix the bits so that neighbouring pairs spread out.
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k) & mask_;
  }

  bool place(std::uint64_t k) {
    for (std::size_t i = slotOf(k);; i = (i + 1) & mask_) {
      if (slots_[i] == k) {
        return false;
      }
      if (slots_[i] == kFree) {
        slots_[i] = k;
        ++count_;
        return true;
      }
    }
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), kFree);
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const std::uint64_t k : old) {
      if (k != kFree) {
        place(k);
      }
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

struct PendingEvent {
  PhysicsBody* a;
  PhysicsBody* b;
  Vec3 point;
  Vec3 normalOnB;  // from b towards a
};

bool samePose(Vec3 p, Quat q, Vec3 lp, Quat lq) {
  return p == lp && q == lq;
}

// Bullet's default configuration sets aside room for 4096 contact manifolds and 4096 collision
// algorithms up front (some 4 MB, written through when the scene is made). A scene here holds at
// most a few hundred bodies: the pools are sized for that, and Bullet takes from the heap should
// they ever run out.
btDefaultCollisionConstructionInfo collisionPools() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 256;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
  return info;
}

}  // namespace

struct PhysicsWorld::Impl {
  btDefaultCollisionConfiguration config{collisionPools()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<PhysicsBody>> bodies;
  std::uint32_t nextId = 1;
  std::vector<PairKey> touching;  // pairs touching after the last step
  PairSet touchingSet;            // the same pairs, for look-up; rebuilt when a body leaves
  bool touchingSetStale = false;
  std::vector<PairKey> nowTouching;
  PairSet nowTouchingSet;
  std::vector<PendingEvent> events;

  void removeFromWorld(PhysicsBody& b) {
    if (!b.inWorld) {
      return;
    }
    if (b.rigidBody && b.body) {
      b.rigidBody->velocity_ = fromBt(b.body->getLinearVelocity());
      b.rigidBody->angularVelocity_ = fromBt(b.body->getAngularVelocity());
    }
    world.removeRigidBody(b.body.get());
    b.inWorld = false;
    if (std::erase_if(touching, [&](const PairKey& k) { return k.first == b.id || k.second == b.id; }) > 0) {
      touchingSetStale = true;
    }
  }

  void build(PhysicsBody& b) {
    // The old body has to leave the world before it and its shape are replaced below, since Bullet
    // holds plain pointers to both.
    removeFromWorld(b);
    if (b.rigidBody) {
      b.rigidBody->body_ = nullptr;
    }
    b.rigidBody = nullptr;

    Collider& c = *b.collider;
    GameObject& o = c.gameObject();
    const Vec3 s = o.lossyScale();
    // Sizes use the absolute scale while the centre offset keeps the sign: with scale -2 on x, a
    // size of 1 becomes 2 but a centre of 1 moves to -2.
    const Vec3 absScale{std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
    b.builtScale = s;
    if (c.shape() == ColliderShape::Box) {
      const Vec3 half = c.size().scaled(absScale) * 0.5f;
      b.innerShape = std::make_unique<btBoxShape>(toBt(half));
    } else {
      // A sphere cannot be stretched, so the largest axis wins: radius 0.5 under scale (1, 3, 2)
      // becomes 1.5.
      const float k = std::max({absScale.x, absScale.y, absScale.z});
      b.innerShape = std::make_unique<btSphereShape>(c.radius() * k);
    }
    if (c.center() == Vec3{}) {
      b.shape = std::move(b.innerShape);
    } else {
      auto compound = std::make_unique<btCompoundShape>();
      btTransform offset;
      offset.setIdentity();
      offset.setOrigin(toBt(c.center().scaled(s)));
      // The compound does not own its child, so innerShape must stay alive beside it.
      compound->addChildShape(offset, b.innerShape.get());
      b.shape = std::move(compound);
    }

    RigidBody* rb = o.getComponent<RigidBody>();
    // A rigid body that is disabled, kinematic or without positive mass gets mass 0, which Bullet
    // does not move, and is flagged kinematic rather than static below.
    const bool dynamic = rb && rb->enabled() && !rb->isKinematic() && rb->mass() > 0.0f;
    const btScalar mass = dynamic ? rb->mass() : 0.0f;
    btVector3 inertia(0, 0, 0);
    if (dynamic) {
      b.shape->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b.shape.get(), inertia);
    info.m_friction = c.friction();
    info.m_restitution = c.restitution();
    b.body = std::make_unique<btRigidBody>(info);
    b.body->setUserPointer(&b);

    btTransform t;
    t.setIdentity();
    b.lastPosition = o.position();
    b.lastRotation = o.rotation();
    t.setOrigin(toBt(b.lastPosition));
    t.setRotation(toBt(b.lastRotation));
    b.body->setWorldTransform(t);
    b.body->setInterpolationWorldTransform(t);

    int flags = b.body->getCollisionFlags();
    if (c.isTrigger()) {
      flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    }
    if (rb) {
      b.rigidBody = rb;
      rb->body_ = &b;
      if (!dynamic) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        // Bullet skips sleeping bodies when it derives kinematic velocities, so this one must not
        // fall asleep.
        b.body->setActivationState(DISABLE_DEACTIVATION);
      }
      b.body->setDamping(std::clamp(rb->drag(), 0.0f, 1.0f), std::clamp(rb->angularDrag(), 0.0f, 1.0f));
      const AxisLock p = rb->positionLock();
      const AxisLock r = rb->rotationLock();
      b.body->setLinearFactor(btVector3(p.x ? 0.0f : 1.0f, p.y ? 0.0f : 1.0f, p.z ? 0.0f : 1.0f));
      b.body->setAngularFactor(btVector3(r.x ? 0.0f : 1.0f, r.y ? 0.0f : 1.0f, r.z ? 0.0f : 1.0f));
      if (!rb->useGravity()) {
        b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      }
      float threshold = rb->ccdMotionThreshold();
      float radius = rb->ccdSweptSphereRadius();
      // Bullet sweeps a body that moves further than the threshold in one step. A ball of radius
      // 0.5 gets threshold 0.25, which is 15 units a second at 1/60 s, and swept radius 0.45. A
      // box goes by its smallest half extent.
      if (rb->ccdAuto_) {
        float inner = 0.0f;
        if (c.shape() == ColliderShape::Sphere) {
          inner = c.radius() * std::max({absScale.x, absScale.y, absScale.z});
        } else {
          const Vec3 half = c.size().scaled(absScale) * 0.5f;
          inner = std::min({half.x, half.y, half.z});
        }
        threshold = inner * 0.5f;
        radius = inner * 0.9f;
      }
      b.body->setCcdMotionThreshold(threshold);
      b.body->setCcdSweptSphereRadius(radius);
      if (dynamic) {
        // Locked axes get no velocity, whatever was set before the lock.
        b.body->setLinearVelocity(toBt(rb->velocity_) * b.body->getLinearFactor());
        b.body->setAngularVelocity(toBt(rb->angularVelocity_) * b.body->getAngularFactor());
      }
    } else {
      flags |= btCollisionObject::CF_STATIC_OBJECT;
    }
    // addRigidBody picks the collision filter from these flags, so they must be set before the
    // body joins the world.
    b.body->setCollisionFlags(flags);
    b.dirty = false;
  }
};

PhysicsWorld::PhysicsWorld(Scene& scene) : impl_(std::make_unique<Impl>()), scene_(scene) {
  impl_->world.setGravity(toBt(gravity_));
}

PhysicsWorld::~PhysicsWorld() {
  // The records are destroyed before the world, which would be left with dangling pointers if they
  // were still in it.
  for (auto& b : impl_->bodies) {
    if (b->inWorld) {
      impl_->world.removeRigidBody(b->body.get());
    }
    b->inWorld = false;
  }
}

void PhysicsWorld::setGravity(Vec3 g) {
  gravity_ = g;
  impl_->world.setGravity(toBt(g));
  for (auto& b : impl_->bodies) {
    if (b->inWorld && b->dynamic()) {
      b->body->activate(true);
    }
  }
}

void PhysicsWorld::setFixedTimeStep(float seconds) {
  // step divides by this value, so zero, negative and non-finite lengths are ignored and the old
  // one stays.
  if (seconds > 0.0f && std::isfinite(seconds)) {
    fixedTimeStep_ = seconds;
  }
}

void PhysicsWorld::setMaxSubSteps(int n) {
  // A cap of 0 would make step drop all its time and never simulate.
  maxSubSteps_ = std::max(n, 1);
}

std::size_t PhysicsWorld::bodyCount() const {
  return static_cast<std::size_t>(
      std::count_if(impl_->bodies.begin(), impl_->bodies.end(), [](const auto& b) { return b->inWorld; }));
}

void PhysicsWorld::registerCollider(Collider& collider) {
  if (collider.body_) {
    return;
  }
  // The record starts dirty and without a Bullet body, so the next step that wants it builds one.
  // The collider's pointer to it survives growth of the vector, which holds pointers rather than
  // records.
  auto b = std::make_unique<PhysicsBody>();
  b->id = impl_->nextId++;
  b->collider = &collider;
  collider.body_ = b.get();
  impl_->bodies.push_back(std::move(b));
}

void PhysicsWorld::unregisterCollider(Collider& collider) {
  PhysicsBody* b = collider.body_;
  if (!b) {
    return;
  }
  // Has to run while the record still knows its rigid body, which receives the last velocities
  // here.
  impl_->removeFromWorld(*b);
  if (b->rigidBody) {
    b->rigidBody->body_ = nullptr;
  }
  collider.body_ = nullptr;
  auto it =
      std::find_if(impl_->bodies.begin(), impl_->bodies.end(), [&](const auto& p) { return p.get() == b; });
  if (it != impl_->bodies.end()) {
    // Order matters only for determinism of event order, which follows Bullet's own pair order.
    std::swap(*it, impl_->bodies.back());
    impl_->bodies.pop_back();
  }
}

void PhysicsWorld::markDirty(Collider& collider) {
  if (collider.body_) {
    collider.body_->dirty = true;
  }
}

void PhysicsWorld::step(float dt, const std::function<void()>& beforeEachStep) {
  if (!(dt > 0.0f) || !std::isfinite(dt)) {
    return;
  }
  accumulator_ += static_cast<double>(dt);
  const double fixed = static_cast<double>(fixedTimeStep_);
  // A frame of exactly one fixed step must take exactly one step despite float rounding.
  auto steps = static_cast<long long>(std::floor((accumulator_ + fixed * 1e-4) / fixed));
  if (steps <= 0) {
    return;
  }
  const double h = fixed;
  if (steps > maxSubSteps_) {
    // A stall: the time beyond the cap is dropped, not made up with longer steps.
    steps = maxSubSteps_;
    accumulator_ = 0.0;
  } else {
    accumulator_ = std::max(0.0, accumulator_ - static_cast<double>(steps) * fixed);
  }

  Impl& m = *impl_;
  for (long long i = 0; i < steps; ++i) {
    if (beforeEachStep) {
      beforeEachStep();
    }
    // Join, leave, rebuild, and follow objects that code moved.
    for (std::size_t k = 0; k < m.bodies.size(); ++k) {
      PhysicsBody& b = *m.bodies[k];
      GameObject& o = b.collider->gameObject();
      const bool wanted = b.collider->enabled() && !o.isDestroyed() && o.activeInHierarchy();
      if (!wanted) {
        m.removeFromWorld(b);
        continue;
      }
      if (b.dirty || !b.body || !(o.lossyScale() == b.builtScale)) {
        m.build(b);
      }
      const Vec3 p = o.position();
      const Quat q = o.rotation();
      if (!samePose(p, q, b.lastPosition, b.lastRotation)) {
        btTransform t;
        t.setIdentity();
        t.setOrigin(toBt(p));
        t.setRotation(toBt(q));
        b.body->setWorldTransform(t);
        // A kinematic body keeps its previous pose as the interpolation pose, so Bullet derives
        // the velocity it pushes with from the move.
        if (!b.body->isKinematicObject()) {
          b.body->setInterpolationWorldTransform(t);
        }
        b.body->activate(true);
        b.lastPosition = p;
        b.lastRotation = q;
        if (b.inWorld) {
          m.world.updateSingleAabb(b.body.get());
        }
      }
      if (!b.inWorld) {
        m.world.addRigidBody(b.body.get());
        b.inWorld = true;
        if (b.rigidBody && !b.rigidBody->useGravity()) {
          b.body->setGravity(btVector3(0, 0, 0));
        }
      }
    }

    m.world.stepSimulation(static_cast<btScalar>(h), 0, static_cast<btScalar>(h));
    ++stepCount_;

    // Dynamic bodies move their objects.
    for (auto& bp : m.bodies) {
      PhysicsBody& b = *bp;
      if (!b.inWorld || !b.dynamic()) {
        continue;
      }
      const btTransform& t = b.body->getWorldTransform();
      GameObject& o = b.collider->gameObject();
      o.setPositionAndRotation(fromBt(t.getOrigin()), fromBt(t.getRotation()));
      b.lastPosition = o.position();
      b.lastRotation = o.rotation();
    }

    // Contacts: which pairs touch now, and which of them are new.
    if (m.touchingSetStale) {
      m.touchingSet.assign(m.touching);
      m.touchingSetStale = false;
    }
    m.nowTouching.clear();
    m.nowTouchingSet.clear();
    m.events.clear();
    const int manifolds = m.dispatcher.getNumManifolds();
    for (int j = 0; j < manifolds; ++j) {
      btPersistentManifold* mf = m.dispatcher.getManifoldByIndexInternal(j);
      const int points = mf->getNumContacts();
      if (points == 0) {
        continue;
      }
      auto* a = static_cast<PhysicsBody*>(mf->getBody0()->getUserPointer());
      auto* b = static_cast<PhysicsBody*>(mf->getBody1()->getUserPointer());
      if (!a || !b) {
        continue;
      }
      const PairKey key = makeKey(a->id, b->id);
      const bool wasTouching = m.touchingSet.contains(key);
      int closest = 0;
      for (int p = 1; p < points; ++p) {
        if (mf->getContactPoint(p).getDistance() < mf->getContactPoint(closest).getDistance()) {
          closest = p;
        }
      }
      const btManifoldPoint& pt = mf->getContactPoint(closest);
      if (!wasTouching && pt.getDistance() > kBeginDistance) {
        continue;
      }
      // A pair with several manifolds (a compound shape) touches, and begins, once: at the
      // first of them in Bullet's order.
      if (!m.nowTouchingSet.insert(key)) {
        continue;
      }
      m.nowTouching.push_back(key);
      if (!wasTouching) {
        m.events.push_back({a, b, fromBt(pt.getPositionWorldOnB()), fromBt(pt.m_normalWorldOnB)});
      }
    }
    m.touching.swap(m.nowTouching);
    std::swap(m.touchingSet, m.nowTouchingSet);

    // Deliver after the bookkeeping: handlers may destroy, deactivate or create objects; the
    // world itself only changes at the next step.
    const std::vector<PendingEvent> events = m.events;
    for (const PendingEvent& e : events) {
      GameObject& ao = e.a->collider->gameObject();
      GameObject& bo = e.b->collider->gameObject();
      const Vec3 va = e.a->body ? fromBt(e.a->body->getLinearVelocity()) : Vec3{};
      const Vec3 vb = e.b->body ? fromBt(e.b->body->getLinearVelocity()) : Vec3{};
      const bool trigger = e.a->collider->isTrigger() || e.b->collider->isTrigger();
      Collision forA{&bo, e.b->collider, bo.tag(), e.point, e.normalOnB, va - vb, trigger};
      Collision forB{&ao, e.a->collider, ao.tag(), e.point, -e.normalOnB, vb - va, trigger};
      scene_.deliverCollision(ao, forA);
      scene_.deliverCollision(bo, forB);
    }
  }
}

std::optional<RaycastHit> PhysicsWorld::raycast(Vec3 from, Vec3 direction, float maxDistance) const {
  // The length of direction is ignored. Bodies, triggers included, are hit where the last step
  // left them, not where code has moved their objects since.
  const Vec3 dir = direction.normalized();
  if (dir.lengthSquared() == 0.0f || !(maxDistance > 0.0f)) {
    return std::nullopt;
  }
  const btVector3 a = toBt(from);
  const btVector3 b = toBt(from + dir * maxDistance);
  btCollisionWorld::ClosestRayResultCallback cb(a, b);
  impl_->world.rayTest(a, b, cb);
  if (!cb.hasHit() || !cb.m_collisionObject) {
    return std::nullopt;
  }
  auto* body = static_cast<PhysicsBody*>(cb.m_collisionObject->getUserPointer());
  if (!body) {
    return std::nullopt;
  }
  // The fraction runs along the segment: 0.3 with maxDistance 10 is a distance of 3.
  return RaycastHit{&body->collider->gameObject(), fromBt(cb.m_hitPointWorld), fromBt(cb.m_hitNormalWorld),
                    cb.m_closestHitFraction * maxDistance};
}

}  // namespace engine
