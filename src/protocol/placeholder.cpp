// replaced by the generated protocol code
