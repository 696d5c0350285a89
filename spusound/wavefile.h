// Private to the module: the WAV reader's file side, shared by samples and streams.
#pragma once
#include <cstdio>

#include "spusound/spusound.h"

std::FILE *OpenWaveFile(const char *path, uint64_t *size);   // null when it cannot be opened
bool ReadWaveFileHeader(const char *path, std::FILE *file, uint64_t size, T_WAVE_INFO *info);
bool ReadWaveFrames(std::FILE *file, uint64_t offset, void *to, uint32_t size);
// A new sample record: name unset, full volumes, pitch for its rate, no voice.
t_Sample *NewSampleRecord();
void InitSampleRecord(t_Sample *sample);
void SetSampleFormat(t_Sample *sample, const T_WAVE_INFO &info);
void FreeSampleRecord(t_Sample *sample);
// Off its voice at once, release or not: before its data goes, or to start it again.
void CutSample(t_Sample *sample);
T_STREAM *OpenStreamFile(const char *path);
void CloseStream(T_STREAM *stream);
