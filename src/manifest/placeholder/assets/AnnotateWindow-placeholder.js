document.body.dataset.annotate = 'loaded';
