/*
 * Pairs a pattern with the scene's objects without matching them here.
 */
#include <Engine/Scene/ObjectRegexIterator.h>

ObjectMatchSet Scene::FindObjects(const std::string& pattern) const
{
    ObjectMatchSet matches;
    // Borrowed, so the scene must outlive the result.
    matches.pObjects = &m_Objects;
    matches.pPattern = std::make_shared<const RegexMatch::CPattern>(pattern, false, "scene object names");
    return matches;
}
