// Private to the unit: the working state behind the published records, and the stages
// that the block mix runs through.
#pragma once
#include <mutex>

#include "spu/spu.h"

namespace spu {

struct Unit {
    std::recursive_mutex lock;
    _SpuVoice voices[SPU_VOICES];
    T_SPU_EFFECT_STATE effects[SPU_VOICES];
    T_SPU_PLAYLIST playlist;
    uint32_t playmask;
    uint32_t keyonmask;
    uint32_t keyoffmask;
    t_SpuVoiceEnd endhook;
    t_SpuBlockHook blockhook;
};

Unit &TheUnit();
void Publish();                         // working records to the published ones, under the lock
void MixBlock(int16_t *out);            // one block, under the lock; published at its end
// The voice off every list at once; its owner told when tell (natural end or theft).
void StopVoice(Unit &u, uint32_t voice, bool tell, bool stolen);
float Envelope(const _SpuVoice &v, uint64_t frame);   // attack, decay, then sustain; 0 to 1

// Reverb: the send of a block in, the wet signal added to the mix.
void ReverbProcess(const float *sendleft, const float *sendright, float *left, float *right, uint32_t frames);
void ResetReverb();
// Compressor: the curve on one sample of full scale 1.0.
float Compress(float sample);
bool CompressorIsFlat();

}  // namespace spu
