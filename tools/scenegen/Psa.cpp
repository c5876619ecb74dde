/*
 * Reads the binary header, checks it, then fills one transform for each bone of each frame, in
 * file order. A false return leaves the reason in error, and the clip may then be only partly
 * filled.
 */
#include "Psa.h"
#include "BinaryReader.h"

namespace scenegen
{
bool ReadPsa(const std::vector<uint8_t>& bytes, PsaClip& clip, std::string& error)
{
    clip = PsaClip();
    BinaryReader in(bytes);
    uint32_t version = 0, dataSize = 0, boneCount = 0, frameCount = 0;
    if (!in.Magic("PSSA") || !in.U32(version) || !in.U32(dataSize) || version != 1)
    {
        error = "not a PSA file of version 1";
        return false;
    }
    // The negated comparison also rejects a NaN frame length. Each bone takes 28 bytes a frame, so
    // 2 bones over 10 frames need 560; checking this first, in 64 bits, keeps a corrupt count from
    // causing a huge allocation.
    if (!in.String(clip.name) || !in.F32(clip.frameLengthMs) || !(clip.frameLengthMs > 0) || !in.U32(boneCount) ||
        !in.U32(frameCount) || boneCount == 0 || boneCount > 254 || frameCount == 0 ||
        uint64_t(boneCount) * frameCount * 28 > in.Left())
    {
        error = "bad frame length, bone or frame count";
        return false;
    }
    clip.boneCount = boneCount;
    clip.frames.assign(frameCount, std::vector<RigidTransform>(boneCount));
    for (std::vector<RigidTransform>& frame : clip.frames)
        for (RigidTransform& bone : frame)
            if (!in.Vec(bone.translation) || !in.Quaternion(bone.rotation))
            {
                error = "frames cut short";
                return false;
            }
    return true;
}
}
