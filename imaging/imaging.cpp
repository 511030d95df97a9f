// The image layer grows here.
