// What a sound follows: a thing of the scene with a world position. The sound library owns
// the interface; the scene side hands its objects in through it.
#pragma once

#include <windows.h>

#include <dsound.h>

class ISoundSourceObject
{
public:
    // The world position in scene axes (z up).
    virtual D3DVECTOR GetPosition() const = 0;

protected:
    ~ISoundSourceObject() = default;
};
