// Walks the objects of one scene whose whole name matches a regular expression, in ascending
// name order, as any object, geometry objects or cameras. The scene data and the code meet
// through these names:
//
//     for (ObjectRegexIterator<Camera> it(scene.FindObjects("Camera(\\d+)_.*")); it.IsValid(); ++it)
//         Use(*it);
#pragma once

#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/RegexMatch.h>

#include <memory>

// The result of Scene::FindObjects: the scene's object map (not owned) and the compiled pattern,
// shared by every iterator made from it. A pattern that does not compile matches nothing (logged).
struct ObjectMatchSet
{
    const Scene::ObjectMap* pObjects = nullptr;
    std::shared_ptr<const RegexMatch::CPattern> pPattern;
};

// The kind an iterator yields: the type number it accepts (Object::GetType), OBJECT_ANY for all.
template <typename T>
struct ObjectRegexKind
{
    static const int TYPE = Scene::OBJECT_ANY;
};
template <>
struct ObjectRegexKind<GeomObject>
{
    static const int TYPE = Scene::TYPE_GEOMETRY;
};
template <>
struct ObjectRegexKind<Camera>
{
    static const int TYPE = Scene::TYPE_CAMERA;
};

template <typename T>
class ObjectRegexIterator
{
public:
    explicit ObjectRegexIterator(const ObjectMatchSet& matches)
        : m_pObjects(matches.pObjects), m_pPattern(matches.pPattern)
    {
        m_Position = m_pObjects->begin();
        SkipToMatch();
    }

    bool IsValid() const { return m_Position != m_pObjects->end(); }
    T* operator*() const { return static_cast<T*>(m_Position->second); }
    T* operator->() const { return static_cast<T*>(m_Position->second); }

    ObjectRegexIterator& operator++()
    {
        if (IsValid())
        {
            ++m_Position;
            SkipToMatch();
        }
        return *this;
    }

private:
    bool Matches() const
    {
        const Object* pObject = m_Position->second;
        if (!pObject)
            return false;
        const int type = ObjectRegexKind<T>::TYPE;
        if (type != Scene::OBJECT_ANY && pObject->GetType() != type)
            return false;
        return RegexMatch::MatchWhole(*m_pPattern, m_Position->first);
    }

    void SkipToMatch()
    {
        while (IsValid() && !Matches())
            ++m_Position;
    }

    Scene::ObjectMap::const_iterator m_Position;
    const Scene::ObjectMap* m_pObjects;
    std::shared_ptr<const RegexMatch::CPattern> m_pPattern;
};
