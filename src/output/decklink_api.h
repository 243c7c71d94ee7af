/*
 * The program's C interface to DeckLink cards: devices and their names, a device's output display
 * modes, opening an output, its SDI link, starting 8-bit BGRA video with 48 kHz stereo 32-bit
 * audio, showing frames synchronously without copying them, writing audio, stopping and closing.
 * Diagnostics go to standard error as lines beginning "DeckLink: ".
 *
 * A handle is used by one thread at a time, except that audio may be written while another
 * thread shows a frame. The functions keep no global state of their own.
 */
#ifndef OVREX_OUTPUT_DECKLINK_API_H
#define OVREX_OUTPUT_DECKLINK_API_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One output display mode. The frame rate is time_scale / frame_duration. */
typedef struct DecklinkDisplayMode {
  int32_t width;
  int32_t height;
  int32_t time_scale;     /* the driver's 64-bit value cut to 32 bits */
  int32_t frame_duration; /* likewise */
  uint32_t mode_id;       /* the driver's display-mode code (a four-character code) */
  char name[64];          /* NUL-terminated UTF-8 */
} DecklinkDisplayMode;

/* An opened output (made by decklink_output_open, freed by decklink_output_close). */
typedef struct DecklinkOutputHandle DecklinkOutputHandle;

/* Number of devices; 0 without a driver. */
int32_t decklink_device_count(void);
/* A new NUL-terminated UTF-8 display name of the device at that position, or NULL; free it with
 * decklink_free_string. */
char* decklink_device_name(int32_t index);
void decklink_free_string(char* text);

DecklinkOutputHandle* decklink_output_open(int32_t index);

/* Number of output display modes of the device (0 when it has none or does not exist). */
int32_t decklink_output_mode_count(int32_t device_index);
/* Fills at most `capacity` records and returns the number of modes the device has. */
int32_t decklink_output_modes(int32_t device_index, DecklinkDisplayMode* modes, int32_t capacity);

/* True when video output started in that display mode. */
bool decklink_output_start_mode(DecklinkOutputHandle* handle, uint32_t mode_id);
/* link: 0 single, 1 dual, 2 quad. True when the link was set. */
bool decklink_output_set_link_config(DecklinkOutputHandle* handle, int32_t link);
/* Starts in the first mode of that size whose rate is within 0.5 of numerator / denominator. */
bool decklink_output_start(DecklinkOutputHandle* handle, int32_t width, int32_t height, int32_t rate_numerator,
                           int32_t rate_denominator);
/* Shows BGRA bytes (row_bytes * height of them, which must stay valid until the call returns);
 * returns when the card has taken the frame. True when it was shown. */
bool decklink_output_send_video(DecklinkOutputHandle* handle, const uint8_t* bgra, int32_t width, int32_t height,
                                int32_t row_bytes);
/* Interleaved floats, converted to 32-bit integers; the rate is not used (the output runs at
 * 48 kHz). True when the card took samples. */
bool decklink_output_send_audio(DecklinkOutputHandle* handle, const float* samples, int32_t frames,
                                int32_t channels, int32_t sample_rate);
/* True when started; the size is written where the pointers are not NULL. */
bool decklink_output_get_size(DecklinkOutputHandle* handle, int32_t* width, int32_t* height);
/* Leaves the card showing black and disables its outputs; nothing when not started. */
void decklink_output_stop(DecklinkOutputHandle* handle);
/* Stops, releases the device and frees the handle; NULL is ignored. */
void decklink_output_close(DecklinkOutputHandle* handle);

#ifdef __cplusplus
}
#endif

#endif /* OVREX_OUTPUT_DECKLINK_API_H */
