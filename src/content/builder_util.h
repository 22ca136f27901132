/*
 * Each helper creates a named object under an optional parent, places it and returns a pointer for
 * further setup; Label goes through Widget, which places by screen rectangle instead of transform.
 */
#pragma once
// Small helpers for building scene objects in code.

#include <string>

#include "engine/game_object.h"
#include "engine/scene_components.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace vantrel::content {

// Only draws: a caller that needs collision adds a BoxCollider of the same size itself.
inline GameObject* Shape(World& w, const std::string& name, GameObject* parent, ShapeRenderer::Shape shape,
                         Vec3 localPos, Vec3 size, Color color) {
    GameObject* g = w.CreateObject(name, parent);
    g->transform().SetLocalPosition(localPos);
    auto* r = g->AddComponent<ShapeRenderer>();
    r->shape = shape;
    r->size = size;
    r->color = color;
    return g;
}

inline GameObject* Point(World& w, const std::string& name, Vec3 pos, GameObject* parent = nullptr) {
    GameObject* g = w.CreateObject(name, parent);
    g->transform().SetLocalPosition(pos);
    return g;
}

// T must have a rect with anchor, offset and size. Only this component's rect is set, so an Image
// added beside a Button needs the rect copied.
template <class T>
T* Widget(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 offset, Vec2 size) {
    GameObject* g = w.CreateObject(name, parent);
    T* c = g->AddComponent<T>();
    c->rect.anchor = anchor;
    c->rect.offset = offset;
    c->rect.size = size;
    return c;
}

inline Text* Label(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 offset,
                   const std::string& text, int fontSize = 18, Vec2 size = {300, 30}) {
    Text* t = Widget<Text>(w, name, parent, anchor, offset, size);
    t->text = text;
    t->fontSize = fontSize;
    return t;
}

}  // namespace vantrel::content
