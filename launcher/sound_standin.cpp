// The sound module's list of output devices until that module exists: no device.
const char *GetSoundDeviceName()
{
    return "";
}
